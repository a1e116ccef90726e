/* The worked example of docs/format.md: the bytes the page shows are the
 * bytes the map writer writes for the map it describes, and the engine
 * reads them as that map. */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mapengine_core.h"
#include "mapwriter.h"

#ifndef FORMAT_DOC
#error "FORMAT_DOC names docs/format.md"
#endif

/* The hex bytes of the code block after the page's example marker. */
static mapwriter::Bytes shown_bytes() {
    std::ifstream in(FORMAT_DOC);
    std::stringstream all;
    all << in.rdbuf();
    const std::string page = all.str();
    mapwriter::Bytes b;
    size_t at = page.find("<!-- format-example -->");
    if (at == std::string::npos) return b;
    at = page.find("```", at);
    const size_t end = page.find("```", at + 3);
    std::istringstream hex(page.substr(at + 3, end - at - 3));
    std::string byte;
    while (hex >> byte)
        b.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    return b;
}

TEST(FormatDoc, ExampleIsWhatTheWriterWrites) {
    mapwriter::Map m;
    m.maptype = 2;
    m.orderflag = 1;
    m.width = 3;
    m.height = 2;
    m.blockwidth = m.blockheight = 2;
    m.depth = 16;
    for (int i = 0; i < 4; i++)
        mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
    mapwriter::put_pixel(m.bgfx, 16, 255, 0, 0);
    mapwriter::put_pixel(m.bgfx, 16, 0, 255, 0);
    mapwriter::put_pixel(m.bgfx, 16, 0, 0, 255);
    mapwriter::put_pixel(m.bgfx, 16, 255, 255, 255);
    mapwriter::Block empty, solid;
    solid.bg = 1;
    solid.flags = MAPFLAG_COLLIDE0;
    solid.userlong1 = 7;
    m.blocks = {empty, solid};
    m.layers[0] = {0, 0, 0, 1, 1, 0};
    const mapwriter::Bytes written = mapwriter::write(m);
    EXPECT_EQ(shown_bytes(), written);

    MapData d;
    ASSERT_EQ(MapReadImage(written.data(), long(written.size()), &d), 0) << maperrortext;
    EXPECT_EQ(MapDataGetBlock(&d, 0, 0, 1)->userlong1, 7);
    EXPECT_EQ(MapDataGetCell(&d, 0, 2, 1), 0);
    MapDataFree(&d);
}
