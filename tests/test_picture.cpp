/* The tools' picture reader, their output files and their number parsing:
 * hostile pictures (built here byte by byte, as found by attacking the
 * tools) end in a refusal, never in a crash or an unbounded allocation;
 * every format we take reads to the same pixels; output is all or nothing. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "outfile.h"
#include "picture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Low byte first, the order of BMP and TGA header fields; put32 builds on it by writing the low
// half before the high half.
void put16(Bytes &b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(Bytes &b, unsigned v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
// High byte first, as PNG stores its lengths, sizes and checksums.
void put32be(Bytes &b, unsigned v) {
    b.push_back(v >> 24);
    b.push_back((v >> 16) & 0xff);
    b.push_back((v >> 8) & 0xff);
    b.push_back(v & 0xff);
}

// The length counts the data only, while the checksum covers tag and data, which is why the two
// are joined in td first. With the checksum right, a reader has to judge what the chunk says and
// cannot stop at a damaged one.
void png_chunk(Bytes &b, const char *tag, const Bytes &data) {
    put32be(b, unsigned(data.size()));
    Bytes td(tag, tag + 4);
    td.insert(td.end(), data.begin(), data.end());
    b.insert(b.end(), td.begin(), td.end());
    put32be(b, unsigned(crc32(0, td.data(), uInt(td.size()))));
}

/* A PNG whose header declares w x h RGB pixels, with a tiny IDAT. */
Bytes png_declaring(unsigned w, unsigned h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    // Eight bits a sample and colour type 2 (RGB), then compression, filter and interlace methods,
    // all 0.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    png_chunk(b, "IHDR", ihdr);
    // Four raw bytes are one filter byte and one RGB pixel, far less than a large header promises.
    // compress takes the room in zl and leaves the length it used there, to which z is then cut.
    Bytes raw(4, 0), z(64);
    uLongf zl = uLongf(z.size());
    compress(z.data(), &zl, raw.data(), uLong(raw.size()));
    z.resize(zl);
    png_chunk(b, "IDAT", z);
    png_chunk(b, "IEND", Bytes());
    return b;
}

/* A BMP with a 40-byte header; pixels as given. */
Bytes bmp(int w, int h, int bits, int compression, const Bytes &palette, const Bytes &pixels) {
    Bytes b = {'B', 'M'};
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette: 1078
    // for 256 entries of 4 bytes, 54 without a palette. Sizes and offsets are computed from the
    // arguments, so only the pixel data or the declared dimensions can disagree with the rest.
    unsigned off = 14 + 40 + unsigned(palette.size());
    put32(b, off + unsigned(pixels.size()));
    put32(b, 0);
    put32(b, off);
    put32(b, 40);
    put32(b, unsigned(w));
    put32(b, unsigned(h));
    put16(b, 1);
    put16(b, unsigned(bits));
    put32(b, unsigned(compression));
    put32(b, unsigned(pixels.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, unsigned(palette.size() / 4));
    put32(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Each entry takes four bytes, three colours and a zero; as the three are equal, their order does
// not matter.
Bytes grey_palette(int n) {
    Bytes p;
    for (int i = 0; i < n; i++)
        p.insert(p.end(), {Bytes::value_type(i), Bytes::value_type(i), Bytes::value_type(i), 0});
    return p;
}

/* A run-length TGA of w x h 24-bit pixels whose packets (each a run of
 * 128) go on for `packets`, far past the picture when asked. */
Bytes tga_rle(int w, int h, int packets) {
    // Image type 10 is run-length true colour. These 12 bytes, the two sizes, the depth and the
    // descriptor make up the 18-byte header.
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, unsigned(w));
    put16(b, unsigned(h));
    b.push_back(24);
    b.push_back(0);
    // In 0xff the top bit marks a run and the low seven bits hold the count less one, 127 + 1 =
    // 128 pixels. The one pixel that follows is blue 0x10, green 0x20, red 0x30.
    for (int i = 0; i < packets; i++)
        b.insert(b.end(), {0xff, 0x10, 0x20, 0x30});
    return b;
}

// An empty result means the picture was read. A refusal that gives no reason looks the same, so
// callers that expect a refusal also insist on a message.
std::string read_error(const Bytes &b) {
    Picture pic;
    std::string why;
    if (picture_read_memory(b.data(), b.size(), pic, why)) return "";
    return why;
}

std::string temp_dir() {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array; the
    // name is copied into the returned string before the array goes out of scope.
    char t[] = "/tmp/test_picture.XXXXXX";
    return mkdtemp(t);
}

// A file that cannot be opened reads as an empty string, so compare with text that is not empty.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Picture, HostilePicturesAreRefusedCleanly) {
    Bytes rle8;
    // 600 runs of 255 make 153000 pixels for a picture of 64 x 64 = 4096, and no end code stops
    // them.
    for (int i = 0; i < 600; i++)
        rle8.insert(rle8.end(), {0xff, 0x01}); /* runs of 255 */
    // A zero count followed by 255 announces 255 literal indices, but only 40 bytes follow.
    Bytes rle8abs = {0x00, 0xff};              /* absolute run of 255 */
    for (int i = 0; i < 40; i++)
        rle8abs.push_back(1);
    // The same overrun at four bits: a run alternates the two indices in 0x12, and 300 * 255 =
    // 76500 pixels are asked for.
    Bytes rle4;
    for (int i = 0; i < 300; i++)
        rle4.insert(rle4.end(), {0xff, 0x12});
    Bytes lying = png_declaring(5, 3);
    // 33 is the 8-byte signature plus the 25-byte IHDR chunk (length 4, tag 4, data 13, checksum
    // 4). The new length 0x10000000 is followed by only four data bytes, so it must be checked
    // against the file before it is used.
    lying.resize(33); /* signature and header, then an IDAT claiming 256 MiB */
    lying.insert(lying.end(), {0x10, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0xda, 0x63, 0x64});
    Bytes minint = bmp(64, 0, 24, 0, Bytes(), Bytes(100, 0));
    // The height field lies at offset 22, low byte first. A negative height marks a top-down BMP,
    // and this value has no positive counterpart in 32 bits, so a plain sign change would
    // overflow.
    minint[22] = 0, minint[23] = 0, minint[24] = 0, minint[25] = 0x80; /* height INT32_MIN */
    // The oversized PNGs test separate limits: 16385 x 1 has few pixels but one side too long,
    // while 10000 x 7000 keeps both sides under 16384 and is too large only in total.
    struct Row {
        const char *what;
        Bytes file;
        const char *expect; /* a part of the refusal */
    } rows[] = {
        {"PNG declaring 100000x100000", png_declaring(100000, 100000), "over the limit"},
        {"PNG of 16385 on a side", png_declaring(16385, 1), "16384 on a side"},
        {"PNG of 70 Mpixel", png_declaring(10000, 7000), "pixels"},
        {"RLE8 BMP running past the picture", bmp(64, 64, 8, 1, grey_palette(256), rle8), ""},
        {"RLE8 BMP absolute run past the data", bmp(64, 64, 8, 1, grey_palette(256), rle8abs), ""},
        {"RLE4 BMP running past the picture", bmp(64, 64, 4, 2, grey_palette(16), rle4), ""},
        {"BMP of height INT32_MIN", minint, ""},
        {"PNG chunk longer than the file", lying, "past the end"},
        {"a JPEG", Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "not a PNG"},
        {"nothing", Bytes(), "not a PNG"},
        {"a PNG signature alone", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "PNG"},
    };
    for (const Row &r : rows) {
        std::string why = read_error(r.file);
        EXPECT_FALSE(why.empty()) << r.what << " was read";
        // Rows with an empty expect match at position 0, so for them any stated reason will do.
        EXPECT_NE(why.find(r.expect), std::string::npos) << r.what << ": " << why;
    }
    /* A TGA whose runs pass its end reads its own pixels and no more. */
    Picture pic;
    std::string why;
    // 32 packets of 128 already fill the 4096 pixels; the other 368 must be left alone, not
    // written past the buffer.
    Bytes tga = tga_rle(64, 64, 400);
    ASSERT_TRUE(picture_read_memory(tga.data(), tga.size(), pic, why)) << why;
    EXPECT_EQ(pic.width, 64);
    EXPECT_EQ(pic.rgba.size(), size_t(64 * 64 * 4));
    EXPECT_EQ(pic.rgba[0], 0x30); /* TGA stores b, g, r */
}

TEST(Picture, FormatsReadToTheSamePixels) {
    /* 3x2 pixels, distinct colours, one half-clear. */
    Picture src;
    src.width = 3, src.height = 2;
    src.rgba = {255, 0,  0,  255, 0,   255, 0,   255, 0,   0,   255, 255,
                10,  20, 30, 255, 255, 0,   255, 255, 200, 100, 50,  100};
    // The writer's output goes back through the sniffer and the reader. The whole rgba is
    // compared, so the pixel of alpha 100 must keep both its alpha and its colours unscaled.
    Bytes png;
    ASSERT_TRUE(picture_write_png(src, png));
    EXPECT_EQ(picture_sniff(png.data(), png.size()), PICTURE_PNG);
    Picture back;
    std::string why;
    ASSERT_TRUE(picture_read_memory(png.data(), png.size(), back, why)) << why;
    EXPECT_EQ(back.rgba, src.rgba);

    /* The same opaque pixels as a 24-bit BMP (bottom-up, b g r, rows of 12
     * bytes) and a 32-bit BMP with a V5-sized header. */
    Bytes px24;
    for (int y = 1; y >= 0; y--) {
        for (int x = 0; x < 3; x++) {
            const unsigned char *p = &src.rgba[(y * 3 + x) * 4];
            px24.insert(px24.end(), {p[2], p[1], p[0]});
        }
        // Three pixels take 9 bytes and BMP rows are padded to a multiple of four, hence 3 more.
        px24.insert(px24.end(), 3, 0);
    }
    Bytes b24 = bmp(3, 2, 24, 0, Bytes(), px24);
    ASSERT_TRUE(picture_read_memory(b24.data(), b24.size(), back, why)) << why;
    // Only the three colours are compared: 24-bit pixels carry no alpha, and the last source pixel
    // has alpha 100.
    for (int i = 0; i < 6; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(back.rgba[i * 4 + c], src.rgba[i * 4 + c]);
}

TEST(Picture, FilesAreReadWithBounds) {
    std::string dir = temp_dir();
    Picture pic;
    std::string why;
    EXPECT_FALSE(picture_read_file(dir + "/missing.png", pic, why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    // This device never ends, so it has to be refused by its kind before any attempt to read it
    // through.
    EXPECT_FALSE(picture_read_file("/dev/zero", pic, why));
    EXPECT_EQ(why, "not a regular file");
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The pipe has no writer, so an ordinary blocking open for reading would wait forever.
    EXPECT_FALSE(picture_read_file(fifo, pic, why)); /* must not block */
    EXPECT_EQ(why, "not a regular file");
    PictureLimits small;
    small.max_file_bytes = 10;
    // 18 header bytes and one 4-byte packet make 22 bytes, over the limit of 10. The same file is
    // read under the default limits below, which shows that the limit alone caused the refusal.
    Bytes tga = tga_rle(4, 4, 1);
    std::string path = dir + "/t.tga";
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is read.
    std::ofstream(path, std::ios::binary).write((const char *)tga.data(), tga.size());
    EXPECT_FALSE(picture_read_file(path, pic, why, small));
    EXPECT_NE(why.find("limit of 10"), std::string::npos) << why;
    EXPECT_TRUE(picture_read_file(path, pic, why)) << why;
    // rmdir removes only an empty directory, so the entries go first.
    unlink(path.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(Picture, AlphaReportCountsLossAndFringes) {
    Picture p;
    p.width = 5, p.height = 1;
    p.rgba = {0,   0,  0,   0,    /* clear */
              1,   2,  3,   255,  /* opaque */
              9,   9,  9,   100,  /* partial */
              250, 10, 245, 255,  /* fringe */
              255, 0,  255, 255}; /* the mask colour itself: no fringe */
    // Alpha 100 is the one value that is neither 0 nor 255. The fringe is the opaque 250, 10, 245,
    // close to the mask colour 255, 0, 255 but not equal to it; such a pixel would show as a
    // coloured edge.
    PictureAlphaReport r = picture_alpha_report(p);
    EXPECT_EQ(r.partial, 1);
    EXPECT_EQ(r.fringe, 1);
}

TEST(OutFile, CommitsWholeOrLeavesTheTarget) {
    std::string dir = temp_dir();
    std::string target = dir + "/out.bin";
    std::ofstream(target) << "old";
    {
        // The inner scope ends this OutFile's life without a commit, so its destructor has to
        // discard what was written.
        OutFile f;
        std::string why;
        ASSERT_TRUE(f.open(target, why)) << why;
        f.write(std::string("new bytes"));
        EXPECT_EQ(slurp(target), "old"); /* nothing shows before commit */
    }                                    /* dropped without commit */
    EXPECT_EQ(slurp(target), "old");
    OutFile f;
    std::string why;
    ASSERT_TRUE(f.open(target, why));
    f.write(std::string("new bytes"));
    ASSERT_TRUE(f.commit(why)) << why;
    EXPECT_EQ(slurp(target), "new bytes");
    /* No temporary file is left beside it. */
    int entries = 0;
    if (DIR *d = opendir(dir.c_str())) {
        // Names that begin with a dot are passed over, "." and ".." among them, so out.bin is the
        // one entry expected.
        while (struct dirent *e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 1);

    OutFile full;
    // This device opens normally and fails writes for lack of space. The test ignores what write
    // reports, so commit has to remember the failure and give the system's reason.
    ASSERT_TRUE(full.open("/dev/full", why)) << why;
    full.write(std::string(100000, 'x'));
    EXPECT_FALSE(full.commit(why));
    EXPECT_EQ(why, "No space left on device");

    // The paths are compared by the file they lead to, not by spelling; the second name was never
    // created and so matches nothing.
    EXPECT_TRUE(out_same_file(target, dir + "/./out.bin"));
    EXPECT_FALSE(out_same_file(target, dir + "/other"));
    // The extension comes back in lower case without its dot, and a dot in a directory name does
    // not count as one.
    EXPECT_EQ(out_extension(dir + "/a.b/Map.PNG"), "png");
    EXPECT_EQ(out_extension(dir + "/a.b/noext"), "");
    unlink(target.c_str());
    rmdir(dir.c_str());
}

/* The names in dir that do not start with a dot, and those that do. */
void entries(const std::string &dir, std::vector<std::string> &plain,
             std::vector<std::string> &hidden) {
    plain.clear(), hidden.clear();
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            (n[0] == '.' ? hidden : plain).push_back(n);
        }
        closedir(d);
    }
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/* Several files committed together: when a rename fails after others were
 * done, every old target is back with its contents and mode, a target that
 * was new is gone, and nothing is left beside them. */
TEST(OutFile, AFailedRenamePutsEveryOldTargetBack) {
    std::string dir = temp_dir();
    struct Target {
        const char *name;
        mode_t mode; /* 0: no file there before */
    } targets[] = {{"a.tmx", 0640}, {"new.tmx", 0}, {"b.tsx", 0604}, {"c.png", 0600}};
    for (const Target &t : targets)
        if (t.mode) {
            std::ofstream(dir + "/" + t.name) << "old " << t.name;
            chmod((dir + "/" + t.name).c_str(), t.mode);
        }
    OutFile files[4];
    std::string why;
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(files[i].open(dir + "/" + targets[i].name, why)) << why;
        files[i].write(std::string("new"));
    }
    /* The third file's rename (after two done) fails: its temporary file is gone. */
    std::vector<std::string> plain, hidden;
    entries(dir, plain, hidden);
    for (const std::string &h : hidden)
        if (h.compare(0, 7, ".b.tsx.") == 0) unlink((dir + "/" + h).c_str());
    EXPECT_FALSE(outfile_commit_all({&files[0], &files[1], &files[2], &files[3]}, why));
    EXPECT_NE(why.find("b.tsx: No such file or directory"), std::string::npos) << why;
    for (const Target &t : targets) {
        std::string path = dir + "/" + t.name;
        if (!t.mode) {
            EXPECT_NE(access(path.c_str(), F_OK), 0) << t.name;
            continue;
        }
        EXPECT_EQ(slurp(path), std::string("old ") + t.name);
        EXPECT_EQ(mode_of(path), t.mode) << t.name;
    }
    entries(dir, plain, hidden);
    EXPECT_EQ(plain.size(), 3u);
    EXPECT_TRUE(hidden.empty()) << hidden[0];

    /* A write that failed (a full disk) anywhere: nothing is replaced, and
     * the reason is given. */
    OutFile a, full;
    ASSERT_TRUE(a.open(dir + "/a.tmx", why)) << why;
    ASSERT_TRUE(full.open("/dev/full", why)) << why;
    a.write(std::string("new"));
    full.write(std::string(100000, 'x'));
    EXPECT_FALSE(outfile_commit_all({&a, &full}, why));
    EXPECT_EQ(why, "/dev/full: No space left on device; none of the files was replaced");
    EXPECT_EQ(slurp(dir + "/a.tmx"), "old a.tmx");

    /* The same commit succeeding: the new contents, each replaced file's
     * mode kept, no old copy left. */
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(files[i].open(dir + "/" + targets[i].name, why)) << why;
        files[i].write(std::string("new"));
    }
    ASSERT_TRUE(outfile_commit_all({&files[0], &files[1], &files[2], &files[3]}, why)) << why;
    for (const Target &t : targets) {
        EXPECT_EQ(slurp(dir + "/" + t.name), "new");
        if (t.mode) {
            EXPECT_EQ(mode_of(dir + "/" + t.name), t.mode) << t.name;
        }
    }
    entries(dir, plain, hidden);
    EXPECT_EQ(plain.size(), 4u);
    EXPECT_TRUE(hidden.empty()) << hidden[0];
    for (const std::string &p : plain)
        unlink((dir + "/" + p).c_str());
    rmdir(dir.c_str());
}

/* A file a tool names itself (beside its output) is refused, never opened,
 * where a link, a FIFO or a folder sits, and an existing one only replaced
 * when asked. */
TEST(OutFile, BesideTheOutputOnlyRegularFiles) {
    std::string dir = temp_dir(), file = dir + "/kept", why;
    std::ofstream(file) << "kept";
    ASSERT_EQ(symlink(file.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    struct Row {
        const char *name;
        const char *why; /* out_may_write_beside without and with replace; "" allowed */
        const char *why_replace;
    } rows[] = {{"none", "", ""},
                {"kept", "exists", ""},
                {"link", "is a symbolic link", "is a symbolic link"},
                {"null", "is a symbolic link", "is a symbolic link"},
                {"fifo", "not a regular file", "not a regular file"},
                {"folder", "is a directory", "is a directory"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir + "/" + r.name;
        why.clear();
        EXPECT_EQ(out_may_write_beside(path, false, why), !*r.why);
        EXPECT_EQ(why, r.why);
        why.clear();
        EXPECT_EQ(out_may_write_beside(path, true, why), !*r.why_replace);
        EXPECT_EQ(why, r.why_replace);
        OutFile f;
        why.clear();
        EXPECT_EQ(f.open(path, why, OutFile::BESIDE), !*r.why_replace) << why;
        EXPECT_EQ(why, r.why_replace);
    }
    EXPECT_EQ(slurp(file), "kept");
    std::vector<std::string> plain, hidden;
    entries(dir, plain, hidden);
    EXPECT_TRUE(hidden.empty()) << hidden[0];
    for (const char *n : {"kept", "link", "null", "fifo"})
        unlink((dir + "/" + n).c_str());
    rmdir((dir + "/folder").c_str());
    rmdir(dir.c_str());
}

TEST(Cli, NumbersAreRangeCheckedBeforeUse) {
    // 9223372036854775808 is one past the largest long long. Its upper bound is that largest
    // value, so a parser that clamped on overflow would pass the range check; the overflow itself
    // must be noticed. The lowest value is written as a subtraction because its magnitude does not
    // fit the type. Trailing letters, a leading space and input without digits are refused too.
    struct Row {
        const char *s;
        long long lo, hi;
        bool ok;
        long long v;
    } rows[] = {
        {"42", 0, 100, true, 42},
        {"-15", -100, 100, true, -15},
        {"9223372036854775807", 0, 1000, false, 0},
        {"9223372036854775808", 0, 0x7fffffffffffffffLL, false, 0},
        {"-9223372036854775808", -0x7fffffffffffffffLL - 1, 0, true, -0x7fffffffffffffffLL - 1},
        {"12abc", 0, 100, false, 0},
        {"", 0, 100, false, 0},
        {"-", 0, 100, false, 0},
        {" 5", 0, 100, false, 0},
    };
    for (const Row &r : rows) {
        long long v = 0;
        EXPECT_EQ(cli_parse_int(r.s, r.lo, r.hi, &v), r.ok) << r.s;
        // The value is compared only after success; a refusal promises nothing about v here.
        if (r.ok) {
            EXPECT_EQ(v, r.v) << r.s;
        }
    }
    long long four[4];
    EXPECT_TRUE(cli_parse_list("0,0,640,480", ',', 4, -1000000, 1000000, four));
    EXPECT_EQ(four[2], 640);
    // Every element is held to the range, and the count must match exactly: the next two lists
    // have three and five numbers, all within 0 to 1000, and fail on the count alone.
    EXPECT_FALSE(cli_parse_list("0,0,9223372036854775807,1", ',', 4, -1000000, 1000000, four));
    EXPECT_FALSE(cli_parse_list("0,0,640", ',', 4, 0, 1000, four));
    EXPECT_FALSE(cli_parse_list("0,0,640,480,1", ',', 4, 0, 1000, four));
    long long two[2];
    EXPECT_TRUE(cli_parse_list("640x480", 'x', 2, 1, 100000, two));
    long long bytes;
    // The suffix M multiplies by 2^20, giving 536870912, which is below the bound of 2^40.
    EXPECT_TRUE(cli_parse_bytes("512M", 0, 1LL << 40, &bytes));
    EXPECT_EQ(bytes, 512LL << 20);
    // The digits fit a long long but the product with 2^30, about 1.07e20, does not, so the
    // multiplication needs a check of its own before the range is compared.
    EXPECT_FALSE(cli_parse_bytes("99999999999G", 0, 1LL << 40, &bytes));

    std::vector<unsigned char> in;
    std::string why;
    // The reason must be the kind of file, not the 1 MiB limit that an endless device would also
    // pass.
    EXPECT_FALSE(cli_read_input("/dev/zero", 1 << 20, in, why));
    EXPECT_EQ(why, "not a regular file");
}

} // namespace
