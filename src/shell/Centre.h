#pragma once
#include <QMargins>
#include <QRect>
#include <QWidget>

class QLayout;
class QScrollArea;

namespace gavlin {

// The fields of a window in a scrolling area of their own, beside or above the
// window's command buttons, which stay outside it and so always in view. Where
// the screen has room the area is as large as the fields want and shows no
// scroll bars; on a small screen it shrinks and scrolls. The area is named
// "scrollFields"; the layout version puts the layout into a widget of its own.
QScrollArea* FieldsArea(QWidget* fields);
QScrollArea* FieldsArea(QLayout* fields);

// Where a window's frame goes in the screen's available area: centred; shrunk
// to the area when it is larger, though never below the window's smallest
// frame; and when even that does not fit, against the area's top left corner,
// so that the title bar and the buttons nearest it stay reachable.
QRect PlaceFrame(QSize frame, QSize smallestFrame, const QRect& available);

// Places a window before it is shown, as every window is when it loads: sized
// to its contents, centred in the available area of its screen (without the
// panels), and shrunk to that area when it is larger. A window whose contents
// cannot shrink that far gets them in a scroll area, so nothing is out of
// reach. Once the window system has put its frame around the window, the
// frame is checked again with its real size.
void CentreOnScreen(QWidget* window);

}  // namespace gavlin
