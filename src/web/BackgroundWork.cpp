/*
 * Queues jobs by lane and client address and hands them singly to one worker thread. Both enqueue
 * and the end of a job call startNext, which serves the front address of the first lane that has
 * work. The queues, counts and running flag have no lock, so enqueue belongs on this object's
 * thread, where finished jobs also report back.
 */
#include "BackgroundWork.h"

#include <algorithm>

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

BackgroundWork::~BackgroundWork()
{
    // Drops the jobs not yet started, so the wait is for the running one at most.
    m_lanes = {};
    m_pool.waitForDone();
}

void BackgroundWork::enqueue(const QHostAddress &client, Lane lane, Job job)
{
    Queue &lanes = m_lanes[static_cast<std::size_t>(lane)];
    std::deque<Job> &queue = lanes.waiting[client];
    if (queue.empty())
        lanes.turns.push_back(client);
    queue.push_back(std::move(job));
    ++m_pending[client];
    startNext();
}

void BackgroundWork::startNext()
{
    if (m_running)
        return;
    const auto lane = std::find_if(m_lanes.begin(), m_lanes.end(), [](const Queue &q) { return !q.turns.empty(); });
    if (lane == m_lanes.end())
        return;
    const QHostAddress client = lane->turns.front();
    lane->turns.pop_front();
    std::deque<Job> &queue = lane->waiting[client];
    Job job = std::move(queue.front());
    queue.pop_front();
    // An address with more work rejoins at the back: with two jobs waiting for A, then one for B,
    // the order is A, B, A.
    if (queue.empty())
        lane->waiting.remove(client);
    else
        lane->turns.push_back(client);
    m_running = true;
    // The destructor waits for the worker, so this object outlives the job; the result
    // is delivered back on its thread, and not at all once it is gone.
    m_pool.start([this, client, job = std::move(job)] {
        std::function<void()> then = job();
        QMetaObject::invokeMethod(
            this,
            [this, client, then = std::move(then)] {
                // Cleared before then(), so that work enqueued from there can start at once; the
                // startNext below then finds a job running and returns.
                m_running = false;
                if (--m_pending[client] <= 0)
                    m_pending.remove(client);
                then();
                startNext();
            },
            Qt::QueuedConnection);
    });
}
