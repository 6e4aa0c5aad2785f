#pragma once

// Whether a window fits a small screen (800 × 600 unless said otherwise) with every control
// reachable: the window, with room for a title bar, is no larger than the screen, and each
// visible button and label lies inside the window, a wrapped label with room for its text.

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace sorvane::test {

// Empty when Window fits; else what does not. Window must be shown (its layout done).
inline QString screenFitProblem(QWidget* Window, QSize Area = QSize(800, 600), int TitleBar = 32)
{
    const QSize Size = Window->frameGeometry().size();
    if (Size.width() > Area.width() || Size.height() + TitleBar > Area.height())
        return QStringLiteral("%1 × %2 (and a title bar) does not fit %3 × %4")
            .arg(Size.width())
            .arg(Size.height())
            .arg(Area.width())
            .arg(Area.height());
    const QRect Inside = Window->rect();
    for (QWidget* Child : Window->findChildren<QWidget*>()) {
        if (!Child->isVisibleTo(Window) || Child->isWindow())
            continue;
        if (!qobject_cast<QAbstractButton*>(Child) && !qobject_cast<QLabel*>(Child))
            continue;
        const QRect Box(Child->mapTo(Window, QPoint(0, 0)), Child->size());
        if (!Inside.contains(Box))
            return Child->metaObject()->className()
                + QStringLiteral(" \"%1\" lies outside the window")
                      .arg(Child->property("text").toString());
        // A label cut short: it needs more height than it got at its width.
        if (auto* Label = qobject_cast<QLabel*>(Child);
            Label && Label->wordWrap() && Label->heightForWidth(Label->width()) > Label->height())
            return QStringLiteral("the text \"%1\" is clipped").arg(Label->text().left(40));
    }
    return {};
}

}  // namespace sorvane::test
