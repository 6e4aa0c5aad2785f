#pragma once

// What a worker thread and the window that started it share: the pause gate, the cancel
// flag, the end, and the way progress reaches the window. Every worker of the suite (copy,
// restore, zip and writer threads) holds one; write no second one.
//
// Progress never makes the worker wait for the window. Report() records the event and
// returns: consecutive counts of one action coalesce into the latest, announcements
// (negative counts) are kept, and at most one queued call is on its way to the window's
// thread at a time. There the handler runs with what is pending, in the order reported, at
// most every DeliveryIntervalMs, and not while the worker is paused (it resumes with it).
// Pause and cancel act per block: the worker waits on the gate before every block and asks
// Cancelled() after it.
//
// The window's side (the thread that created the object): SetOnProgress before the start,
// SetPaused, Cancel, Done. The worker's side: PauseGate().wait(), Report, Cancelled, Finish.

#include "common/CBFunctions.h"

#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class QObject;
class QThread;
class QTimer;

class TWorkerControl {
public:
    static constexpr int DeliveryIntervalMs = 50;

    TWorkerControl();
    ~TWorkerControl();
    TWorkerControl(const TWorkerControl&) = delete;
    TWorkerControl& operator=(const TWorkerControl&) = delete;

    void SetOnProgress(TFileProgressEvent Handler);
    const TFileProgressEvent& OnProgress() const { return FHandler; }
    // Closes or opens the gate; ignored once the worker has finished or when unchanged.
    void SetPaused(bool Paused);
    bool Paused() const { return FPaused; }
    void Cancel() { FCancel = true; }
    bool Cancelled() const { return FCancel; }
    // True once the worker has finished. Asked on the window's thread it first delivers the
    // progress still pending, so that a caller that sees the end has seen all of it.
    bool Done() const;
    // Runs the handler with what is pending now (on the window's thread).
    void DeliverProgress() const;
    // The owner is about to free the worker: no more deliveries, the gate opens, cancel is
    // set, so that the worker ends soon and can be joined.
    void Close();

    // The gate the worker waits on before every block; an encryption object may share it.
    Gate& PauseGate() { return FGate; }
    // Records a progress event (on any thread; on the window's thread it is delivered at
    // once). Never waits for the window.
    void Report(TFileAction Action, qint64 Count, bool SpeedLimit);
    // Marks the end; the worker's last step.
    void Finish() { FDone = true; }

private:
    struct TEvent {
        TFileAction Action;
        qint64 Count;
        bool SpeedLimit;
    };
    bool OnOwnerThread() const;
    // On the window's thread: delivers now, or when the interval since the last delivery
    // has passed.
    void Schedule() const;
    // The object that takes the queued calls on the window's thread, made when first needed:
    // a worker that runs on the window's thread, or reports nothing, needs none.
    QObject* Receiver() const;

    TFileProgressEvent FHandler;
    Gate FGate {true};
    std::atomic<bool> FPaused {false};
    std::atomic<bool> FCancel {false};
    std::atomic<bool> FDone {false};
    std::atomic<bool> FClosing {false};
    mutable std::mutex FLock;
    mutable std::deque<TEvent> FPending;
    mutable bool FPosted = false;  // a queued call or the timer will deliver
    mutable QElapsedTimer FSinceDelivery;
    QThread* FOwner = nullptr;  // the window's thread
    mutable std::once_flag FReceiverMade;
    mutable std::unique_ptr<QObject> FReceiver;  // lives on the window's thread
    mutable QTimer* FTimer = nullptr;  // owned by FReceiver
};
