#pragma once

// The synchronous hand-over of work to the main thread that every worker of the link uses
// for its deliveries (program events, unasked messages, sequence results): the worker posts
// the call to the main thread's event queue and waits until it has run there.
//
// Two rules keep it from dead-locking at exit, when the main thread waits for the very
// worker that is waiting for it: a call made on the main thread itself runs at once, and a
// worker whose _GiveUp turns true (it is being stopped) withdraws a call the main thread has
// not started yet. A call that has started always runs to its end.
#include <QString>

#include <functional>

// Runs _Call on the main thread and waits for it; true when it ran. Without an application
// object the call runs on the calling thread. An exception from _Call is logged under
// _Sender and goes no further.
bool CallOnMainThread(
    const QString &_Sender, const std::function<void()> &_Call, const std::function<bool()> &_GiveUp = {});

// Whether the calling thread is the main thread (true when there is no application object).
bool IsMainThread();
