/*
 * Passes every byte written through the stream on to the console buffer. Bytes the console
 * accepted build up the current line, and each finished line that is not a key line becomes the
 * last one kept.
 */
#include "diagnostic_recorder.h"

#include <string_view>

diagnostic_recorder::diagnostic_recorder(std::streambuf* console) : console(console) {}

diagnostic_recorder::int_type diagnostic_recorder::overflow(int_type character)
{
    // EOF asks for a flush with no character; not_eof reports success.
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    const char byte = traits_type::to_char_type(character);
    const int_type written = console->sputc(byte);
    if (!traits_type::eq_int_type(written, traits_type::eof()))
        take(&byte, 1);
    return written;
}

std::streamsize diagnostic_recorder::xsputn(const char* text, std::streamsize count)
{
    const std::streamsize written = console->sputn(text, count);
    // Only the count the console wrote is recorded, so a short write records nothing unshown.
    take(text, written);
    return written;
}

int diagnostic_recorder::sync()
{
    return console->pubsync();
}

void diagnostic_recorder::take(const char* text, std::streamsize count)
{
    for (const char byte : std::string_view(text, static_cast<std::size_t>(count))) {
        if (byte != '\n') {
            line += byte;
            continue;
        }
        // A line starting with "key: " is dropped; text with no newline yet stays pending in line.
        if (!line.starts_with("key: "))
            last = line;
        line.clear();
    }
}

const diagnostic_recorder& record_diagnostics(std::ostream& stream)
{
    auto* recorder = new diagnostic_recorder(stream.rdbuf());
    stream.rdbuf(recorder);
    return *recorder;
}
