/*
 * Flattens toolbars and gives their actions icons looked up by key in a cImageList filled from a
 * BivVbIml store.
 */
#include "mmToolbar.h"

#include "cImageList.h"
#include "images/BivVbIml.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

namespace mmToolbar {

void MakeToolbarFlat(QToolBar* bar) {
    if (!bar)
        return;
    bar->setMovable(false);
    // Only tool buttons that exist at this point are changed.
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        b->setAutoRaise(true);
    bar->update();
}

void LoadImagesFromStore(const BivVbIml& store, cImageList& list) {
    for (int i = 1; i <= store.Count(); ++i)
        list.Add(store.Picture(i), store.Key(i)); // a key already present is refused
}

void AssignToolbarImages(QToolBar* bar, const cImageList& list) {
    if (!bar)
        return;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        QString key = a->property("Key").toString();
        if (key.isEmpty())
            key = a->objectName();
        // IndexOf gives 0 for an empty or unknown key, so such an action keeps whatever icon it
        // had.
        if (int i = list.IndexOf(key))
            a->setIcon(list.Icon(i));
    }
}

} // namespace mmToolbar
