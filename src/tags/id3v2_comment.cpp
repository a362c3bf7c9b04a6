/*
 * Collects an ID3v2 tag's comment frames in reading order, and reads the text of any of them,
 * whether a comment frame or a "comment" user text frame.
 */
#include "tags/id3v2_comment.h"

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>

TagLib::ID3v2::FrameList Id3v2Comment::frames(TagLib::ID3v2::Tag* tag) {
    TagLib::ID3v2::FrameList plain, described, userText;
    // A null tag has no comment frames.
    if (!tag)
        return plain;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM")) {
        const auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        if (!comment)
            continue;
        if (comment->description().isEmpty())
            plain.append(frame);
        else if (!comment->description().startsWith("iTun"))
            described.append(frame);
    }
    for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX")) {
        const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        // upper() makes the description match ignore case, so "Comment" and "COMMENT" both count.
        if (text && text->description().upper() == "COMMENT")
            userText.append(frame);
    }
    plain.append(described);
    plain.append(userText);
    return plain;
}

TagLib::String Id3v2Comment::text(TagLib::ID3v2::Frame* frame) {
    if (const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
        // The first field is the description.
        const TagLib::StringList fields = text->fieldList();
        // A user text frame that holds only its description gives an empty text.
        return fields.size() > 1 ? fields[1] : TagLib::String();
    }
    // For a comment frame, toString gives its text.
    return frame->toString();
}
