#pragma once

// Answers a modal dialog from a test. A dialog's exec() runs its own event loop and returns
// only when the dialog closes, so the test arranges the answer before the call: a timer polls
// for the dialog and runs the action once the dialog is on screen.
//
//     sorvane::test::whenModalOpens<TShowMsgDialog>([](TShowMsgDialog* box) {
//         QTest::keyClick(box, Qt::Key_Escape);
//     });
//     QVERIFY(!ConfirmDialog("Delete?"));
//
// The action runs once the dialog is the active window (so that focus checks hold), or after a
// second of waiting for that. A dialog the action leaves open (a failed check returns early)
// is rejected, so that a failure never leaves the test waiting; a dialog that does not come
// within five seconds is not waited for.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvane::test {

template<typename Dialog> void whenModalOpens(std::function<void(Dialog*)> action)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    auto shown = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, shown, action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        const bool visible = dialog && dialog->isVisible();
        if (!visible && clock->elapsed() < 5000)
            return;
        if (visible && QApplication::activeWindow() != dialog) {
            if (!shown->isValid()) {
                shown->start();
                dialog->activateWindow();
            }
            if (shown->elapsed() < 1000)
                return;
        }
        timer->stop();
        timer->deleteLater();
        if (!dialog)
            return;
        QPointer<Dialog> guard(dialog);
        action(dialog);
        if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard)
            guard->reject();
    });
    timer->start(5);
}

}  // namespace sorvane::test
