#pragma once

#include <taglib/infotag.h>

// The text of RIFF INFO items: UTF-8 when the bytes are valid UTF-8, else
// Latin-1, as the Windows tools that write most INFO chunks store it. An
// item read as Latin-1 on a thread is written back as Latin-1 by that thread
// (an edit re-renders every item of the chunk, and those it did not change
// must keep their bytes); any other text is written as UTF-8.
class InfoTextCodec : public TagLib::RIFF::Info::StringHandler {
public:
    // Makes this the tag reader's INFO codec; once for the process, safe to
    // call from any thread.
    static void install();
    // Forgets the Latin-1 texts this thread has read, before another file.
    static void beginFile();

    TagLib::String parse(const TagLib::ByteVector& data) const override;
    TagLib::ByteVector render(const TagLib::String& s) const override;
};
