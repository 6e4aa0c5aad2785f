#pragma once

// The controls of a window or dialog, found by their object names: windows keep their controls
// private, and tests reach them this way.
//
//     Control<QLineEdit>(*dialog, "edtPwd").setText(QStringLiteral("s3cret"));

#include <QWidget>
#include <QtGlobal>

namespace sorvane::test {

// The window Object belongs to: its own for a widget, its nearest widget's for a model.
inline const QWidget* WindowOf(const QObject* Object)
{
    for (; Object; Object = Object->parent())
        if (Object->isWidgetType())
            return static_cast<const QWidget*>(Object)->window();
    return nullptr;
}

// The control (or model) named Name of Window itself, not of a dialog the window owns; a
// missing one ends the test run, since every use after it would fail anyway.
template<class T> T& Control(const QWidget& Window, const char* Name)
{
    for (T* Found : Window.findChildren<T*>(QLatin1String(Name)))
        if (WindowOf(Found) == &Window)
            return *Found;
    qFatal("%s has no control named %s", Window.metaObject()->className(), Name);
}

}  // namespace sorvane::test
