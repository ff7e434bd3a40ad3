#pragma once

#include "DeviceCheck.h"
#include "LinkParams.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What a monitoring session needs of the line to the exchange: the port's lifecycle, the
// mode switches, the commands and what was received. The serial link is the real one;
// tests put an in-memory line in its place.
//
// Nothing received is thrown away by the link's own hand: where a step would discard
// input (before a command, before the port closes) what waits is read and kept, and
// takeDrained() hands it to the caller, oldest first. Only what waited before the port
// was opened is discarded: nobody knows when it arrived.
class ExchangeLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ExchangeLink() override = default;

    virtual void configure(const LinkParams &params) = 0;
    virtual const LinkParams &params() const = 0;

    // OpenPort reports a failure through openFailed and leaves the port closed;
    // ClosePort reports nothing.
    virtual void OpenPort() = 0;
    virtual void ClosePort() = 0;
    // ReopenPort in its two halves (close, then wait ReadDelay and open, every step tried,
    // nothing reported), so that the caller can start decoding afresh in between.
    virtual void closeForReopen() = 0;
    virtual void openAfterReopen() = 0;
    virtual bool portOpen() = 0;
    // Open and not failed: what a re-initialisation may keep using.
    virtual bool portHealthy() = 0;
    // Why the last attempt to open failed; empty when it worked.
    virtual QString openFailure() const = 0;
    // Whether the device the parameters name can be a serial line, before it is opened.
    virtual DeviceCheck checkDevice() const = 0;

    // Each raises DaverurError when the port fails.
    virtual void SwitchToDiagMode() = 0;
    virtual void SwitchToNormalMode() = 0;
    virtual qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength) = 0;

    // Every byte that waits (what was drained first), up to one buffer's worth; raises
    // DaverurError when the line has failed.
    virtual QByteArray readWaiting() = 0;
    // What waits is read and kept for takeDrained().
    virtual void drainWaiting() = 0;
    virtual QByteArray takeDrained() = 0;

    // The end: both of the port's buffers discarded (each tried), then its owner released.
    virtual void discardBuffers() = 0;
    virtual void release() = 0;

signals:
    // The port could not be opened; the description is the serial layer's own.
    void openFailed(const QString &description);
    // Communication failed in the named routine ("ReadCommPort"); serial.dmp has its dump.
    void communicationFailed(const QString &routineName);
};
