/*
 * Keeps the table's selection as two views of the same keys: an ordered list behind selectedKeys
 * and a hash for quick membership tests. _add and _replace change both together, so they always
 * agree. Presses, secondary clicks and arrow keys end in selectOnly, _add or _replace. Each batch
 * of changed keys goes once to _notify, which maps the keys to row positions in the attached model
 * and asks it to refresh a single span. The object registers itself with the model through
 * setSelection.
 */
#include "widgets/ui/ztable/ztable_selection.h"

#include "widgets/ui/ztable/ztable_model.h"

#include <algorithm>

ZTableSelection::ZTableSelection(QObject* parent) : QObject(parent) {}

void ZTableSelection::setRows(ZTableModel* rows) {
    if (rows == _rows)
        return;
    // The old model is handed nullptr before the new model receives this object.
    if (_rows)
        _rows->setSelection(nullptr);
    _rows = rows;
    if (_rows)
        _rows->setSelection(this);
    emit rowsChanged();
}

// Returns -1 when there is no model or the key is empty, and whatever positionOf gives for a key
// with no row; callers treat any negative value as absent.
int ZTableSelection::_position(const QString& key) const { return _rows && !key.isEmpty() ? _rows->positionOf(key) : -1; }

void ZTableSelection::_setAnchor(const QString& key) {
    if (key == _anchor)
        return;
    _anchor = key;
    emit anchorChanged();
}

// Keys already selected are skipped, so overlapping ranges never duplicate _order or repeat a key
// in changed.
void ZTableSelection::_add(const QString& key, QStringList& changed) {
    if (_set.contains(key))
        return;
    _set.insert(key, true);
    _order << key;
    changed << key;
}

void ZTableSelection::_notify(const QStringList& changed) {
    if (changed.isEmpty())
        return;
    if (_rows) {
        // Folds the keys into one span: positions 5, 2 and 9 give lo 2 and hi 9, so unchanged rows
        // in between are refreshed too. Keys with no position are skipped, and if none has a row
        // only the signal goes out.
        int lo = -1;
        int hi = -1;
        for (const QString& key : changed) {
            const int p = _rows->positionOf(key);
            if (p < 0)
                continue;
            lo = lo < 0 ? p : std::min(lo, p);
            hi = std::max(hi, p);
        }
        if (lo >= 0)
            _rows->selectionChanged(lo, hi);
    }
    emit selectionChanged();
}

void ZTableSelection::_replace(const QStringList& keys) {
    QStringList changed;
    QHash<QString, bool> next;
    for (const QString& k : keys)
        next.insert(k, true);
    // Changed keys are the symmetric difference: first those leaving, then those joining.
    // Replacing {A,B} with {B,C} reports A and C.
    for (const QString& k : std::as_const(_order))
        if (!next.contains(k))
            changed << k;
    for (const QString& k : keys)
        if (!_set.contains(k))
            changed << k;
    // A pure reordering changes no row's selected state, so the model is left alone but
    // selectedKeys still signals.
    const bool sameOrder = _order == keys;
    _order.clear();
    // A key repeated in keys keeps only its first place.
    for (const QString& k : keys)
        if (!_order.contains(k))
            _order << k;
    _set = next;
    if (!changed.isEmpty())
        _notify(changed);
    else if (!sameOrder)
        emit selectionChanged();
}

void ZTableSelection::press(const QString& key, int modifiers) {
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // Shift adds every row from the anchor to the key, both ends included. It keeps rows already
    // selected and leaves the anchor in place. If either end has no row, nothing happens.
    if ((mods & Qt::ShiftModifier) && !_anchor.isEmpty()) {
        const int a = _position(_anchor);
        const int b = _position(key);
        if (a < 0 || b < 0)
            return;
        QStringList changed;
        for (int p = std::min(a, b); p <= std::max(a, b); ++p)
            _add(_rows->keyAt(p), changed);
        _notify(changed);
        return;
    }
    // Only adding moves the anchor; removing a key leaves the anchor where it was, even on an
    // unselected key.
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
        if (_set.contains(key)) {
            _set.remove(key);
            _order.removeOne(key);
            _notify({key});
        } else {
            QStringList changed;
            _add(key, changed);
            _notify(changed);
            _setAnchor(key);
        }
        return;
    }
    // A press on a selected row keeps a multi-row selection for its drag.
    if (_set.contains(key))
        return;
    selectOnly(key);
}

void ZTableSelection::selectOnly(const QString& key) {
    _replace({key});
    _setAnchor(key);
}

bool ZTableSelection::secondaryClick(const QString& key) {
    if (_order.size() > 1 && _set.contains(key))
        return true;
    if (!_set.contains(key))
        selectOnly(key);
    return false;
}

void ZTableSelection::clear() { _replace({}); }

void ZTableSelection::reset() {
    _replace({});
    _setAnchor({});
}

void ZTableSelection::remove(const QStringList& keys) {
    QStringList rest = _order;
    for (const QString& k : keys)
        rest.removeAll(k);
    _replace(rest);
}

int ZTableSelection::handleKey(int key) {
    // With no model or an empty one, every key, Enter included, is left to the enclosing views.
    const int n = _rows ? _rows->count() : 0;
    if (n == 0)
        return Unhandled;
    const int p = _position(_anchor);
    switch (key) {
    case Qt::Key_Down: {
        // With no displayed anchor, Down starts at row 0. On the last row it reselects that row
        // and still reports Moved.
        const int target = p < 0 ? 0 : std::min(p + 1, n - 1);
        selectOnly(_rows->keyAt(target));
        return Moved;
    }
    case Qt::Key_Up:
        // Up from the first row, or with no displayed anchor, hands focus to the search field
        // instead of moving.
        if (p <= 0)
            return FocusSearch;
        selectOnly(_rows->keyAt(p - 1));
        return Moved;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter activates only when the anchor has a row; otherwise it is swallowed.
        return p >= 0 ? Activate : Consumed;
    default:
        return Unhandled;
    }
}
