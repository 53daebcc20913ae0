#pragma once

// How a network client's other threads hand whole messages to its I/O thread and wait,
// bounded, for the result, and how Close waits until that thread has let its endpoint go.
// The I/O thread alone sends (Serve); a message not taken in time is withdrawn.
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

template <typename TMessage> class THandOver
{
public:
    // Queues _Message, calls _Wake, and waits up to _Timeout for the I/O thread's result.
    // False with _Why when the queue holds _Limit messages or the message was not taken in
    // time; false with _Why empty when it was taken and failed, or the thread stopped.
    template <typename TWake>
    bool Submit(TMessage _Message, std::size_t _Limit, std::chrono::milliseconds _Timeout, TWake &&_Wake,
        QString &_Why)
    {
        auto item = std::make_shared<TItem>();
        item->Message = std::move(_Message);
        std::unique_lock lock(m_Lock);
        if (m_Queue.size() >= _Limit) {
            _Why = QStringLiteral("Send queue full, nothing sent");
            return false;
        }
        m_Queue.push_back(item);
        _Wake();
        if (!m_Condition.wait_for(lock, _Timeout, [&] { return item->Done || m_Terminated; })) {
            std::erase(m_Queue, item);
            _Why = QStringLiteral("The sending thread did not take the message in time");
            return false;
        }
        return item->Done && item->Result;
    }

    // The I/O thread: sends every waiting message in order with _Send (true: sent).
    template <typename TSend> void Serve(TSend &&_Send)
    {
        for (;;) {
            std::shared_ptr<TItem> item;
            {
                std::lock_guard lock(m_Lock);
                if (m_Queue.empty())
                    return;
                item = m_Queue.front();
                m_Queue.pop_front();
            }
            const bool result = _Send(item->Message);
            {
                std::lock_guard lock(m_Lock);
                item->Result = result;
                item->Done = true;
            }
            m_Condition.notify_all();
        }
    }

    // The I/O thread: every waiting message fails.
    void FailAll()
    {
        {
            std::lock_guard lock(m_Lock);
            for (const std::shared_ptr<TItem> &item : m_Queue)
                item->Done = true;
            m_Queue.clear();
        }
        m_Condition.notify_all();
    }

    // Open: the endpoint is wanted (_Opened set under the same lock Close waits on).
    void Open(std::atomic<bool> &_Opened)
    {
        std::lock_guard lock(m_Lock);
        m_EndpointClosed = false;
        _Opened = true;
    }
    // Close: clears _Opened, calls _Wake, and waits up to _Timeout until the I/O thread has no
    // endpoint (not on the I/O thread itself, which is _Worker).
    template <typename TWake>
    void Close(std::atomic<bool> &_Opened, TWake &&_Wake, std::chrono::milliseconds _Timeout,
        std::thread::id _Worker)
    {
        std::unique_lock lock(m_Lock);
        _Opened = false;
        _Wake();
        if (std::this_thread::get_id() == _Worker)
            return;
        m_Condition.wait_for(lock, _Timeout, [this] { return m_EndpointClosed || m_Terminated; });
    }
    // The I/O thread, while no endpoint is open: tells a waiting Close unless Open came since.
    void ConfirmClosed(const std::atomic<bool> &_Opened)
    {
        {
            std::lock_guard lock(m_Lock);
            m_EndpointClosed = !_Opened;
        }
        m_Condition.notify_all();
    }
    // The I/O thread's end: nobody waits for it any more.
    void Terminate()
    {
        FailAll();
        {
            std::lock_guard lock(m_Lock);
            m_EndpointClosed = true;
            m_Terminated = true;
        }
        m_Condition.notify_all();
    }
    bool Terminated() const
    {
        std::lock_guard lock(m_Lock);
        return m_Terminated;
    }

private:
    struct TItem
    {
        TMessage Message;
        bool Done = false;
        bool Result = false;
    };

    mutable std::mutex m_Lock;
    std::condition_variable m_Condition;
    std::deque<std::shared_ptr<TItem>> m_Queue;
    bool m_EndpointClosed = true;
    bool m_Terminated = false;
};
