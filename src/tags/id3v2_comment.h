#pragma once

#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>

// The frames of an ID3v2 tag that hold its comment, in the order the reader
// takes them: comment frames without a description, then those with one
// (except the machine data iTunes keeps there, "iTunNORM" and the like), then
// the user text frame "comment" that FFmpeg writes. The reader shows the
// first; an edit changes the first, and clearing the comment removes all.
class Id3v2Comment {
public:
    static TagLib::ID3v2::FrameList frames(TagLib::ID3v2::Tag* tag);
    // The text of one of those frames.
    static TagLib::String text(TagLib::ID3v2::Frame* frame);
};
