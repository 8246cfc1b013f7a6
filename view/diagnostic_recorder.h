#pragma once
// Keeps the last line the player wrote to standard error other than its
// key lines, so that a window can show what a console would.
#include <ostream>
#include <streambuf>
#include <string>

// Passes every byte on to the console's buffer unchanged, as it comes.
class diagnostic_recorder : public std::streambuf {
public:
    explicit diagnostic_recorder(std::streambuf* console);

    // Empty until a whole line other than a key line was written.
    const std::string& last_line() const { return last; }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void take(const char* text, std::streamsize count);

    std::streambuf* console;
    std::string line;
    std::string last;
};

// Routes `stream` through a recorder for the rest of the process: the
// recorder is never destroyed, as the stream may be flushed at exit.
const diagnostic_recorder& record_diagnostics(std::ostream& stream);
