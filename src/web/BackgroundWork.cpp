#include "BackgroundWork.h"

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

BackgroundWork::~BackgroundWork()
{
    m_waiting.clear();
    m_pool.waitForDone();
}

void BackgroundWork::enqueue(const QHostAddress &client, Job job)
{
    std::deque<Job> &queue = m_waiting[client];
    if (queue.empty())
        m_turns.push_back(client);
    queue.push_back(std::move(job));
    ++m_pending[client];
    startNext();
}

void BackgroundWork::startNext()
{
    if (m_running || m_turns.empty())
        return;
    const QHostAddress client = m_turns.front();
    m_turns.pop_front();
    std::deque<Job> &queue = m_waiting[client];
    Job job = std::move(queue.front());
    queue.pop_front();
    if (queue.empty())
        m_waiting.remove(client);
    else
        m_turns.push_back(client);
    m_running = true;
    // The destructor waits for the worker, so this object outlives the job; the result
    // is delivered back on its thread, and not at all once it is gone.
    m_pool.start([this, client, job = std::move(job)] {
        std::function<void()> then = job();
        QMetaObject::invokeMethod(
            this,
            [this, client, then = std::move(then)] {
                m_running = false;
                if (--m_pending[client] <= 0)
                    m_pending.remove(client);
                then();
                startNext();
            },
            Qt::QueuedConnection);
    });
}
