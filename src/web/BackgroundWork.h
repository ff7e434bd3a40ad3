#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>

// Slow work for clients (a password check, reading capture files), done one piece at
// a time on a worker thread of low priority, so that the monitor never waits for it.
// The pieces waiting are taken from the clients' addresses in turn: however much one
// address asks for, another's waits behind at most one piece from each address.
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;

    // Runs work() on the worker, then then(result) here, in this object's thread.
    template <typename Work, typename Then> void run(const QHostAddress &client, Work work, Then then)
    {
        using Result = std::invoke_result_t<Work>;
        enqueue(client, [work = std::move(work), then = std::move(then)]() mutable -> std::function<void()> {
            auto result = std::make_shared<Result>(work());
            return [then = std::move(then), result] { then(std::move(*result)); };
        });
    }

    // Pieces from the address that wait or run.
    int pending(const QHostAddress &client) const { return m_pending.value(client); }

private:
    // Runs on the worker; what it returns runs here.
    using Job = std::function<std::function<void()>()>;
    void enqueue(const QHostAddress &client, Job job);
    void startNext();

    QThreadPool m_pool;
    QHash<QHostAddress, std::deque<Job>> m_waiting;
    std::deque<QHostAddress> m_turns; // addresses with work waiting, in the order they are served
    QHash<QHostAddress, int> m_pending;
    bool m_running = false;
};
