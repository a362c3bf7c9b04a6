#pragma once

#include "tags/tag_write_request.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Why the files of a tag edit were not written, or not wholly, for the
// closing toast: one sentence a reason, naming the file when only one has
// it ("song.mp3: not edited: the audio would change.").
class TagEditReport {
public:
    // Results without a reason (written files) are not recorded.
    void add(const QString& path, const WriteResult& result);
    // The sentences, each after a space; empty when there is nothing to say.
    QString text() const;

    // More reasons than this are summed up in one last sentence.
    static constexpr int maxReasons = 3;

private:
    QList<QPair<QString, QStringList>> _files; // reason -> the files that gave it, in order
};
