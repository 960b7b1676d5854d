#pragma once
// Toolbars whose buttons take their pictures by key from an image store.
class BivVbIml;
class QToolBar;
class cImageList;

namespace mmToolbar {
// Flat buttons that raise under the mouse.
void MakeToolbarFlat(QToolBar* bar);
// Copies every picture of the store into the list under its key; keys already in the
// list are skipped.
void LoadImagesFromStore(const BivVbIml& store, cImageList& list);
// Gives each button (action) of the bar the picture whose key equals the button's key:
// its "Key" property, else its object name. Buttons without a picture keep none.
void AssignToolbarImages(QToolBar* bar, const cImageList& list);
} // namespace mmToolbar
