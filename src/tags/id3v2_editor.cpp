/*
 * Writes edited fields and a cover into an ID3v2 tag in place, and picks the version the tag is
 * saved in; saving is left to the caller. setFields sends the comment to setComment, which edits
 * the frame the reader shows, and every other known field to setTextFrame, which leaves one text
 * frame per field id.
 */
#include "tags/id3v2_editor.h"

#include "tags/cover_pick.h"
#include "tags/id3v2_comment.h"
#include "tags/tag_edit_values.h"

#include <QHash>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

using namespace TagLib;

namespace {

// A text that Latin-1 cannot hold goes out as UTF-16, which both versions
// that can be written (2.3 and 2.4) know.
String::Type encodingFor(const String& value, String::Type current) {
    // Only a Latin-1 frame whose new text Latin-1 cannot hold changes encoding: "Café" stays
    // Latin-1, a Japanese title goes to UTF-16, and a frame already in UTF-8 or UTF-16 keeps its
    // encoding.
    if (current != String::Latin1 || value.isLatin1())
        return current;
    return String::UTF16;
}

void setTextFrame(ID3v2::Tag* tag, const ByteVector& id, const std::optional<String>& value, bool keepTotal) {
    const ID3v2::FrameList frames = tag->frameList(id);
    // A cleared field drops every frame with that id.
    if (!value) {
        tag->removeFrames(id);
        return;
    }
    auto* target = frames.isEmpty() ? nullptr : dynamic_cast<ID3v2::TextIdentificationFrame*>(frames.front());
    // When the first frame with the id is not a text frame, every frame with the id is dropped and
    // a single new text frame takes their place.
    if (!target) {
        tag->removeFrames(id);
        target = new ID3v2::TextIdentificationFrame(id, encodingFor(*value, String::Latin1));
        tag->addFrame(target);
    } else {
        // A second frame of the same kind would be read as a second value.
        for (ID3v2::Frame* frame : frames)
            if (frame != target)
                tag->removeFrame(frame);
        target->setTextEncoding(encodingFor(*value, target->textEncoding()));
    }
    // target->toString() still returns the old text at this point, so "4" over "3/12" is written
    // as "4/12"; a new frame has no old text and takes the number as given.
    target->setText(keepTotal ? TagEditValues::keepingTotal(*value, target->toString()) : *value);
}

void setComment(ID3v2::Tag* tag, const std::optional<String>& value) {
    const ID3v2::FrameList frames = Id3v2Comment::frames(tag);
    if (!value) {
        // Clearing removes the plain and described comment frames and the "comment" user text
        // frame, but not the iTunes data frames.
        for (ID3v2::Frame* frame : frames)
            tag->removeFrame(frame);
        return;
    }
    // A new frame without a description is added, so the reader takes it first.
    if (frames.isEmpty()) {
        auto* comment = new ID3v2::CommentsFrame(encodingFor(*value, String::Latin1));
        comment->setLanguage("eng");
        comment->setText(*value);
        tag->addFrame(comment);
        return;
    }
    // Only the first frame changes; any further comment frames stay behind it, and the reader does
    // not show them.
    if (auto* comment = dynamic_cast<ID3v2::CommentsFrame*>(frames.front())) {
        comment->setTextEncoding(encodingFor(*value, comment->textEncoding()));
        comment->setText(*value);
    } else if (auto* userText = dynamic_cast<ID3v2::UserTextIdentificationFrame*>(frames.front())) {
        userText->setTextEncoding(encodingFor(*value, userText->textEncoding()));
        userText->setText(*value);
    }
}

} // namespace

void Id3v2Editor::setFields(ID3v2::Tag* tag, const TagMap& tags) {
    static const QHash<QString, const char*> frameIds{
        {"title", "TIT2"}, {"artist", "TPE1"},      {"album", "TALB"},      {"genre", "TCON"},
        {"year", "TDRC"},  {"trackNumber", "TRCK"}, {"discNumber", "TPOS"}, {"composer", "TCOM"},
    };
    for (const auto& [field, value] : tags) {
        const std::optional<String> text = TagEditValues::text(value);
        if (field == QLatin1String("comment")) {
            setComment(tag, text);
            continue;
        }
        // Fields missing from the table are left as they are.
        const char* id = frameIds.value(field);
        if (!id)
            continue;
        // Only track and disc numbers keep the total of the old text.
        const bool numbered = field == QLatin1String("trackNumber") || field == QLatin1String("discNumber");
        setTextFrame(tag, id, text, numbered);
    }
}

void Id3v2Editor::setCover(ID3v2::Tag* tag, const std::optional<QByteArray>& artwork) {
    if (!artwork) {
        tag->removeFrames("APIC");
        return;
    }
    const ID3v2::FrameList frames = tag->frameList("APIC");
    // The frame replaced is the one the reader shows; when it is not a front cover, it keeps its
    // own type and description.
    const int i = CoverPick::index(frames, [](ID3v2::Frame* f) {
        const auto* picture = dynamic_cast<const ID3v2::AttachedPictureFrame*>(f);
        return picture && picture->type() == ID3v2::AttachedPictureFrame::FrontCover;
    });
    auto* cover = i < 0 ? nullptr : dynamic_cast<ID3v2::AttachedPictureFrame*>(frames[unsigned(i)]);
    // When there is no picture, or the chosen frame is not a picture frame, a new front cover is
    // added.
    if (!cover) {
        cover = new ID3v2::AttachedPictureFrame();
        cover->setType(ID3v2::AttachedPictureFrame::FrontCover);
        tag->addFrame(cover);
    }
    cover->setMimeType(TagEditValues::mimeOf(*artwork));
    cover->setPicture(ByteVector(artwork->constData(), unsigned(artwork->size())));
}

ID3v2::Version Id3v2Editor::versionOf(ID3v2::Tag* tag, bool onDisk) {
    if (!onDisk || !tag || !tag->header())
        return ID3v2::v4;
    // A tag read as 2.2 or 2.3 is saved as 2.3, one read as 2.4 is saved as 2.4.
    return tag->header()->majorVersion() >= 4 ? ID3v2::v4 : ID3v2::v3;
}
