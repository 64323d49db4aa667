// Writes a man page's option list from the program's own --help text, so the page lists what the
// program takes, in its words, and cannot fall behind it.
//
//     help_to_man PAGE_TEMPLATE HELP_TEXT OUTPUT
//
// The template's line `.\" --help options` is replaced by the list. The help text is read from
// its first heading on: a heading is a line at the left margin ending in ':' ("Options:",
// "Line:"); a line at the left margin that is not one ends the lists until the next heading.
// Under a heading, a line "  -x, --name VALUE   text" starts an option, the text running on in
// lines indented deeper; a line indented by two that does not start with '-' is a paragraph.
// Where there is an "Options:" heading, as QCommandLineParser writes one, the list is that
// section alone, without a subsection of its own (the description above it may have headings of
// its own, such as "Commands:"); otherwise every heading becomes a subsection.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *Marker = ".\\\" --help options";

struct Block {
    enum class Kind { Heading, Option, Paragraph } kind;
    std::string head; // Heading: its text; Option: the names and the value
    std::string text;
};

std::size_t IndentOf(const std::string &line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

std::string Trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Joined(const std::string &text, const std::string &more) {
    return text.empty() ? more : text + '\n' + more;
}

std::vector<Block> ReadHelp(std::istream &help) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(help, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const bool optionsAlone = std::find(lines.begin(), lines.end(), "Options:") != lines.end();
    std::vector<Block> blocks;
    bool inList = false;
    bool skipped = false; // under a heading that is left out
    Block *current = nullptr;
    for (const std::string &line : lines) {
        const std::size_t indent = IndentOf(line);
        if (indent == line.size()) {
            current = nullptr;
            continue;
        }
        if (indent == 0) {
            current = nullptr;
            inList = line.back() == ':';
            if (!inList)
                continue;
            const std::string heading = line.substr(0, line.size() - 1);
            skipped = optionsAlone && heading != "Options";
            if (!optionsAlone)
                blocks.push_back({Block::Kind::Heading, heading, {}});
            continue;
        }
        if (!inList || skipped)
            continue;
        const std::string body = Trimmed(line);
        if (indent == 2 && body[0] == '-') {
            const std::size_t gap = body.find("  ");
            blocks.push_back(
                {Block::Kind::Option, body.substr(0, gap),
                 gap == std::string::npos ? std::string() : Trimmed(body.substr(gap))});
            current = &blocks.back();
        } else if (indent == 2 && (!current || current->kind != Block::Kind::Paragraph)) {
            blocks.push_back({Block::Kind::Paragraph, {}, body});
            current = &blocks.back();
        } else if (current) {
            current->text = Joined(current->text, body);
        } else {
            blocks.push_back({Block::Kind::Paragraph, {}, body});
            current = &blocks.back();
        }
    }
    return blocks;
}

// Text for roff: backslashes and minus signs escaped, no line taken for a request.
std::string Escaped(const std::string &text, bool startsLine = true) {
    std::string out;
    bool lineStart = startsLine;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// "-h, --help" or "--port <port>" or "--parity N|E|O": names bold, the value in italics.
std::string OptionHead(const std::string &head) {
    std::vector<std::string> alternatives;
    std::size_t from = 0;
    for (std::size_t comma; (comma = head.find(", -", from)) != std::string::npos; from = comma + 2)
        alternatives.push_back(head.substr(from, comma - from));
    alternatives.push_back(head.substr(from));
    std::string out;
    for (std::string name : alternatives) {
        name = Trimmed(name);
        const std::size_t space = name.find(' ');
        std::string value = space == std::string::npos ? std::string() : name.substr(space + 1);
        if (value.size() > 2 && value.front() == '<' && value.back() == '>')
            value = value.substr(1, value.size() - 2);
        if (!out.empty())
            out += ", ";
        out += "\\fB" + Escaped(name.substr(0, space), false) + "\\fR";
        if (!value.empty())
            out += " \\fI" + Escaped(value, false) + "\\fR";
    }
    return out;
}

std::string Roff(const std::vector<Block> &blocks) {
    std::string out;
    for (const Block &block : blocks) {
        switch (block.kind) {
        case Block::Kind::Heading:
            out += ".SS \"" + Escaped(block.head) + "\"\n";
            break;
        case Block::Kind::Option:
            out += ".TP\n" + OptionHead(block.head) + '\n';
            if (!block.text.empty())
                out += Escaped(block.text) + '\n';
            break;
        case Block::Kind::Paragraph:
            out += ".PP\n" + Escaped(block.text) + '\n';
            break;
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: help_to_man PAGE_TEMPLATE HELP_TEXT OUTPUT\n";
        return 2;
    }
    std::ifstream page(argv[1]);
    std::ifstream help(argv[2]);
    if (!page || !help) {
        std::cerr << "help_to_man: cannot read " << (page ? argv[2] : argv[1]) << '\n';
        return 1;
    }
    const std::vector<Block> blocks = ReadHelp(help);
    int options = 0;
    for (const Block &block : blocks)
        options += block.kind == Block::Kind::Option ? 1 : 0;
    if (options == 0) {
        std::cerr << "help_to_man: no options in " << argv[2] << '\n';
        return 1;
    }
    std::ostringstream out;
    bool placed = false;
    for (std::string line; std::getline(page, line);) {
        if (line == Marker) {
            out << Roff(blocks);
            placed = true;
        } else {
            out << line << '\n';
        }
    }
    if (!placed) {
        std::cerr << "help_to_man: " << argv[1] << " has no line " << Marker << '\n';
        return 1;
    }
    std::ofstream output(argv[3], std::ios::binary | std::ios::trunc);
    output << out.str();
    output.close();
    if (!output) {
        std::cerr << "help_to_man: cannot write " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
