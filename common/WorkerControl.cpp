#include "common/WorkerControl.h"

#include <QObject>
#include <QThread>
#include <QTimer>

TWorkerControl::TWorkerControl() : FOwner(QThread::currentThread()) { }

QObject* TWorkerControl::Receiver() const
{
    std::call_once(FReceiverMade, [this] {
        auto receiver = std::make_unique<QObject>();
        FTimer = new QTimer(receiver.get());
        FTimer->setSingleShot(true);
        QObject::connect(FTimer, &QTimer::timeout, receiver.get(), [this] { DeliverProgress(); });
        // Made by the worker's first report: it belongs to the window's thread all the same.
        if (!OnOwnerThread())
            receiver->moveToThread(FOwner);
        FReceiver = std::move(receiver);
    });
    return FReceiver.get();
}

TWorkerControl::~TWorkerControl()
{
    Close();
}

void TWorkerControl::SetOnProgress(TFileProgressEvent Handler)
{
    std::lock_guard lock(FLock);
    FHandler = std::move(Handler);
}

void TWorkerControl::SetPaused(bool Paused)
{
    if (FDone || Paused == FPaused)
        return;
    FPaused = Paused;
    if (Paused) {
        FGate.close();
        return;
    }
    FGate.open();
    // What waited for the pause to end goes out now.
    if (OnOwnerThread())
        Schedule();
}

bool TWorkerControl::Done() const
{
    if (!FDone)
        return false;
    if (OnOwnerThread())
        DeliverProgress();
    return true;
}

void TWorkerControl::Close()
{
    FClosing = true;
    FCancel = true;
    FGate.open();
}

bool TWorkerControl::OnOwnerThread() const
{
    return QThread::currentThread() == FOwner;
}

void TWorkerControl::Report(TFileAction Action, qint64 Count, bool SpeedLimit)
{
    {
        std::lock_guard lock(FLock);
        if (!FHandler || FClosing)
            return;
        if (Count >= 0 && !FPending.empty() && FPending.back().Count >= 0
            && FPending.back().Action == Action)
            FPending.back() = {Action, Count, SpeedLimit};
        else
            FPending.push_back({Action, Count, SpeedLimit});
        if (FPosted && !OnOwnerThread())
            return;
        FPosted = true;
    }
    if (OnOwnerThread()) {
        // A loop run on the window's own thread: nothing to wait for.
        DeliverProgress();
        return;
    }
    QMetaObject::invokeMethod(
        Receiver(), [this] { Schedule(); }, Qt::QueuedConnection);
}

void TWorkerControl::Schedule() const
{
    const qint64 since = FSinceDelivery.isValid() ? FSinceDelivery.elapsed() : DeliveryIntervalMs;
    if (since >= DeliveryIntervalMs)
        DeliverProgress();
    else if (Receiver() && !FTimer->isActive())
        FTimer->start(int(DeliveryIntervalMs - since));
}

void TWorkerControl::DeliverProgress() const
{
    for (;;) {
        TEvent event {};
        {
            std::lock_guard lock(FLock);
            if (FPending.empty()) {
                FPosted = false;
                break;
            }
            // Kept for the resume; FPosted stays set, so the worker posts no more meanwhile.
            if (FPaused || FClosing)
                break;
            event = FPending.front();
            FPending.pop_front();
        }
        FSinceDelivery.start();
        if (FHandler)
            FHandler(event.Action, event.Count, event.SpeedLimit);
    }
}
