#pragma once

// Which of a file's pictures is its cover: the first front cover, else the
// first picture. The reader shows it and an edit of the cover replaces it,
// so the two always mean the same picture. `isFront(item)` tells a front
// cover; -1 when the list is empty.
struct CoverPick {
    template <class List, class IsFront> static int index(const List& pictures, IsFront isFront) {
        int i = 0;
        for (const auto& picture : pictures) {
            if (isFront(picture))
                return i;
            ++i;
        }
        return pictures.isEmpty() ? -1 : 0;
    }
};
