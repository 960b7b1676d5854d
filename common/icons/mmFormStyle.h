#pragma once
// Placing windows: centred on the screen or on their owner, owned, embedded in a
// container, brought to the top, kept on top.
#include <QList>
class QWidget;

namespace mmFormStyle {
// Centres w on the screen (no owner) or on the owner's rectangle.
void CenterForm(QWidget* w, QWidget* owner = nullptr);
// Centres a child window inside its parent.
void CenterInParent(QWidget* w);
// Makes w a window owned by owner: it stays above the owner and closes with it.
void SetOwner(QWidget* w, QWidget* owner);
// Makes w a child of container; with shrink it first takes 0.6 of the container's
// width and height; then it is centred in it.
void EmbedForm(QWidget* w, QWidget* container, bool shrink);
// Raises w to the top of the window order without moving, sizing or keeping it there;
// the windows it owns come up with it, in front of it.
void BringToTop(QWidget* w);
// The shown windows w owns (its child windows, popups left out), oldest first.
QList<QWidget*> OwnedWindows(QWidget* w);
void SetTopmost(QWidget* w);
void ClearTopmost(QWidget* w);
} // namespace mmFormStyle
