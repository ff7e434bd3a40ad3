/*
 * Opens, re-opens and closes the serial port. OpenPort and ReopenPort run the same steps but treat
 * a failure differently: the first stops, tells the user and closes the port, the second carries
 * on silently. Both, like ClosePort and releaseTools, raise m_portGeneration before they touch
 * anything else.
 */
#include "SerialLink.h"

#include "DaverurError.h"
#include "Prompts.h"
#include "ShowStatus.h"

#include <functional>

SerialLink::SerialLink(Prompts &prompts)
    : m_prompts(prompts), m_receiveBuffer(ReceiveBufferSize, ' ')
{
}

SerialLink::~SerialLink() = default;

ToolsFRM &SerialLink::tools()
{
    // Created on first use, and again after releaseTools() has destroyed it, so a reference kept
    // across that call dangles.
    if (!m_tools)
        m_tools = std::make_unique<ToolsFRM>();
    return *m_tools;
}

void SerialLink::releaseTools()
{
    ++m_portGeneration;
    m_tools.reset();
}

void SerialLink::applyOpenSteps(OnFailure policy)
{
    using Step = std::function<void(SerialControl &)>;
    // The order matters: the buffer size and the port number are refused while the port is open,
    // so they come before setPortOpen(true), and input can be read only after it.
    const Step steps[] = {
        [](SerialControl &s) { s.setInputLen(0); },
        [](SerialControl &s) { s.setHandshaking(0); },
        [](SerialControl &s) { s.setProperty15(55); },
        [](SerialControl &s) { s.setRTSEnable(true); },
        [](SerialControl &s) { s.setDTREnable(false); },
        [](SerialControl &s) { s.setRThreshold(0); },
        [](SerialControl &s) { s.setNullDiscard(false); },
        [](SerialControl &s) { s.setInBufferSize(ReceiveBufferSize); },
        [](SerialControl &s) { s.setSettings(QStringLiteral("9600,N,8,1")); },
        [](SerialControl &s) { s.setInputLen(0); },
        [this](SerialControl &s) {
            s.setDeviceOverride(params.SerialDevice);
            s.setCommPort(params.PortNumber);
        },
        [](SerialControl &s) { s.setPortOpen(true); },
        [this](SerialControl &s) {
            (void)s.Input();
            m_kept.clear();
        },
    };
    for (const Step &step : steps) {
        try {
            step(serial());
        } catch (const DaverurError &) {
            // With SkipStep the failed step is dropped and the next still runs, so a refused
            // setting does not prevent the attempt to open.
            if (policy == OnFailure::Stop)
                throw;
        }
    }
}

void SerialLink::OpenPort()
{
    ++m_portGeneration;
    try {
        applyOpenSteps(OnFailure::Stop);
    } catch (const DaverurError &e) {
        m_prompts.messageBox(e.description(), ApplicationTitle, MsgStyle::OkOnly);
        try {
            serial().setPortOpen(false);
        } catch (const DaverurError &) {
        }
    }
}

void SerialLink::ReopenPort()
{
    ++m_portGeneration;
    tools().setTimer0Interval(0);
    try {
        serial().setPortOpen(false);
    } catch (const DaverurError &) {
    }
    WaitSeconds(params.ReadDelay);
    applyOpenSteps(OnFailure::SkipStep);
}

void SerialLink::ClosePort()
{
    ++m_portGeneration;
    ShowStatus(QStringLiteral(" Verbindung wird beendet..."), 0, 2);
    tools().setTimer0Interval(0);
    try {
        serial().setPortOpen(false);
    } catch (const DaverurError &) {
    }
    ShowStatus(QString(), 0, 2);
}
