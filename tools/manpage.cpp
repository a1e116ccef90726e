/* manpage.cpp - a tool's manual page from its --help: the one text each tool
 * keeps (NAME, SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS, FILES,
 * EXAMPLES, SEE ALSO, ... at column 0; their bodies indented by four; an
 * option's or an item's words in a column of their own) turned into man(7)
 * source, so that the page and --help cannot drift apart. The layout is our
 * tools' own, read by its columns, not guessed from a shape.
 *
 * Usage: manpage TOOL DATE OUT.1
 *   runs TOOL --help and TOOL --version and writes the page of DATE (the
 *   version's, so that the page is the same whenever it is made) to OUT.1. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

/* The output of running cmd, or "" when it cannot run. */
static std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

static std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        v.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    while (!v.empty() && v.back().empty())
        v.pop_back();
    return v;
}

static size_t indent_of(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        i++;
    return i;
}

static std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a]))
        a++;
    while (b > a && isspace((unsigned char)s[b - 1]))
        b--;
    return s.substr(a, b - a);
}

/* Text escaped for roff: backslashes, and a control character at the start
 * of a line. */
static std::string esc(const std::string &s) {
    std::string o;
    for (char c : s) {
        if (c == '\\')
            o += "\\e";
        else
            o += c;
    }
    if (!o.empty() && (o[0] == '.' || o[0] == '\'')) o = "\\&" + o;
    return o;
}

/* A sentence on lines of at most 72 characters, broken at spaces. */
static std::string wrapped(const std::string &sentence) {
    std::string out, line;
    size_t i = 0;
    while (i < sentence.size()) {
        size_t j = sentence.find(' ', i);
        if (j == std::string::npos) j = sentence.size();
        const std::string word = sentence.substr(i, j - i);
        if (!line.empty() && line.size() + 1 + word.size() > 72) {
            out += esc(line) + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        i = j + 1;
    }
    return line.empty() ? out : out + esc(line) + "\n";
}

/* Prose: words joined into one text and given one line a sentence (or
 * more where it is long), as man(7) sources are written. */
static std::string prose(const std::vector<std::string> &words) {
    std::string all;
    for (const std::string &w : words)
        all += (all.empty() ? "" : " ") + trim(w);
    std::string out, line;
    for (size_t i = 0; i < all.size(); i++) {
        line += all[i];
        const bool end = (all[i] == '.' || all[i] == '?' || all[i] == '!' || all[i] == ':') &&
                         i + 2 < all.size() && all[i + 1] == ' ' &&
                         ((all[i + 2] >= 'A' && all[i + 2] <= 'Z') || all[i] == ':');
        if (end) {
            out += wrapped(line);
            line.clear();
            i++; /* the space */
        }
    }
    return out + wrapped(line);
}

/* An option's words: flags in bold, the arguments (words in capitals, and
 * what follows "=") in italics. */
static std::string option_tag(const std::string &tag) {
    std::string out;
    size_t i = 0;
    while (i < tag.size()) {
        size_t j = i;
        while (j < tag.size() && tag[j] != ' ' && tag[j] != ',' && tag[j] != '|' && tag[j] != '[' &&
               tag[j] != ']')
            j++;
        std::string w = tag.substr(i, j - i);
        if (!w.empty()) {
            std::string e;
            for (char c : w)
                e += c == '-'    ? std::string("\\-")
                     : c == '\\' ? std::string("\\e")
                                 : std::string(1, c);
            out += (w[0] == '-' ? "\\fB" : "\\fI") + e + "\\fR";
        }
        if (j < tag.size()) out += tag[j];
        i = j + 1;
    }
    return out;
}

/* The column an item's text starts at on its first line: after a run of
 * two spaces or more past its words, or npos when the line holds words
 * alone. */
static size_t text_column(const std::string &line, size_t from) {
    for (size_t i = from; i + 1 < line.size(); i++)
        if (line[i] == ' ' && line[i + 1] == ' ') {
            size_t j = i;
            while (j < line.size() && line[j] == ' ')
                j++;
            return j < line.size() ? j : std::string::npos;
        }
    return std::string::npos;
}

/* The lines body[from .. to) at indent level: paragraphs (lines at that
 * indent with no text column, and what follows them at the same indent)
 * and items (a tag at that indent with its text in a column further right,
 * on its line or on the lines after; lines further right but short of that
 * column are items nested in it). first: nothing is written before it in
 * its section yet, so it needs no paragraph mark of its own. */
static std::string block(const std::vector<std::string> &body, size_t from, size_t to, size_t level,
                         bool options, bool *first) {
    std::string out;
    size_t i = from;
    auto mark = [&](const char *m) {
        if (!*first || std::string(m) != ".PP\n") out += m;
        *first = false;
    };
    while (i < to) {
        const std::string &l = body[i];
        if (trim(l).empty()) {
            i++;
            continue;
        }
        const size_t ind = indent_of(l);
        const size_t col = text_column(l, ind);
        const bool more = i + 1 < to && indent_of(body[i + 1]) > ind && !trim(body[i + 1]).empty();
        const bool tag =
            options && level == 4 ? trim(l)[0] == '-' : col != std::string::npos || more;
        if (!tag) { /* a paragraph: this line and those at its indent after it */
            std::vector<std::string> words;
            while (i < to && !trim(body[i]).empty() && indent_of(body[i]) == ind)
                words.push_back(body[i++]);
            mark(".PP\n");
            out += prose(words);
            continue;
        }
        const std::string t = col == std::string::npos ? trim(l) : trim(l.substr(0, col));
        std::vector<std::string> words;
        if (col != std::string::npos) words.push_back(l.substr(col));
        size_t j = i + 1;
        /* The item's text column: where its first line's text starts, or
         * where the line after it does. */
        const size_t textcol = col != std::string::npos ? col
                               : j < to                 ? indent_of(body[j])
                                                        : ind + 4;
        while (j < to && !trim(body[j]).empty() && indent_of(body[j]) >= textcol)
            words.push_back(body[j++]);
        mark(".TP\n");
        out += (options ? option_tag(t) : "\\fB" + esc(t) + "\\fR") + "\n" + prose(words);
        /* Items nested in it: further right than the tag, short of its text. */
        size_t k = j;
        while (k < to && (trim(body[k]).empty() || indent_of(body[k]) > ind))
            k++;
        while (k > j && trim(body[k - 1]).empty())
            k--;
        if (k > j) {
            bool inner = true;
            out += ".RS\n" + block(body, j, k, indent_of(body[j]), options, &inner) + ".RE\n";
        }
        i = k;
    }
    return out;
}

static std::string items(const std::vector<std::string> &body, bool options) {
    bool first = true;
    return block(body, 0, body.size(), 4, options, &first);
}

/* Lines as they stand (commands, synopses): no filling. */
static std::string literal(const std::vector<std::string> &body) {
    std::string out = ".nf\n";
    for (const std::string &l : body) {
        std::string t = l.size() > 4 ? l.substr(4) : "";
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        out += esc(t) + "\n";
    }
    while (out.size() > 1 && out.substr(out.size() - 2) == "\n\n")
        out.pop_back();
    return out + ".fi\n";
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: manpage TOOL DATE OUT.1\n");
        return 2;
    }
    const std::string date = argv[2];
    const std::string tool = argv[1];
    const std::vector<std::string> help = lines_of(run("'" + tool + "' --help"));
    std::string version = trim(run("'" + tool + "' --version"));
    if (help.empty()) {
        fprintf(stderr, "manpage: %s --help says nothing\n", tool.c_str());
        return 1;
    }
    /* The sections, in order. */
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (const std::string &l : help) {
        if (!l.empty() && l[0] != ' ')
            sections.push_back({l, {}});
        else if (!sections.empty())
            sections.back().second.push_back(l);
    }
    std::string name = "tool", summary;
    for (auto &s : sections)
        if (s.first == "NAME" && !s.second.empty()) {
            const std::string n = trim(s.second[0]);
            const size_t dash = n.find(" - ");
            name = n.substr(0, dash);
            summary = dash == std::string::npos ? "" : n.substr(dash + 3);
        }
    const size_t sp = version.rfind(' ');
    const std::string number = sp == std::string::npos ? version : version.substr(sp + 1);
    std::string page = ".\\\" " + name + ".1 - made from `" + name +
                       " --help` by manpage; the help text is the source.\n";
    std::string upper = name;
    for (char &c : upper)
        c = char(toupper((unsigned char)c));
    page +=
        ".TH " + upper + " 1 \"" + date + "\" \"fmapengine " + number + "\" \"User Commands\"\n";
    for (auto &s : sections) {
        const std::string &h = s.first;
        page += ".SH " + h + "\n";
        if (h == "NAME")
            page += name + " \\- " + esc(summary) + "\n";
        else if (h == "SYNOPSIS" || h.compare(0, 7, "EXAMPLE") == 0)
            page += literal(s.second);
        else if (h == "OPTIONS")
            page += items(s.second, true);
        else
            page += items(s.second, false);
    }
    FILE *f = fopen(argv[3], "w");
    if (!f || fputs(page.c_str(), f) < 0 || fclose(f) != 0) {
        fprintf(stderr, "manpage: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
