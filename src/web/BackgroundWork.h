#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QThreadPool>

#include <array>
#include <deque>
#include <functional>
#include <memory>

// Slow work for clients (a password check, reading capture files), done one piece at
// a time on a worker thread of low priority, so that the monitor never waits for it.
// The pieces waiting are taken from the clients' addresses in turn: however much one
// address asks for, another's waits behind at most one piece from each address. Work
// put behind (a password check for an address that has sent wrong ones) waits until no
// other does.
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    enum class Lane { First, Behind };

    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;

    // Runs work() on the worker, then then(result) here, in this object's thread.
    template <typename Work, typename Then>
    void run(const QHostAddress &client, Work work, Then then, Lane lane = Lane::First)
    {
        using Result = std::invoke_result_t<Work>;
        enqueue(client, lane, [work = std::move(work), then = std::move(then)]() mutable -> std::function<void()> {
            auto result = std::make_shared<Result>(work());
            return [then = std::move(then), result] { then(std::move(*result)); };
        });
    }

    // Pieces from the address that wait or run.
    int pending(const QHostAddress &client) const { return m_pending.value(client); }

private:
    // Runs on the worker; what it returns runs here.
    using Job = std::function<std::function<void()>()>;
    struct Queue {
        QHash<QHostAddress, std::deque<Job>> waiting;
        std::deque<QHostAddress> turns; // addresses with work waiting, in the order they are served
    };
    void enqueue(const QHostAddress &client, Lane lane, Job job);
    void startNext();

    QThreadPool m_pool;
    std::array<Queue, 2> m_lanes;
    QHash<QHostAddress, int> m_pending;
    bool m_running = false;
};
