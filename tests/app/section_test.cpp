// State sections: the little-endian layout they write, every field kind
// through a file and back, and readers that meet a short or foreign file
// (the section refused, every field from the failure on loaded as 0).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "app/section.h"
#include "support/testutil.h"

namespace {

class Section : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("unit.sta");

    void SetUp() override {
        reset_framework();
        activate_host(make_file_host(dir.file("img.pce").c_str(), nullptr, nullptr));
    }
    void TearDown() override { reset_framework(); }

    // The file that `write` makes through a section writer; -1 from
    // section_end gives an empty vector.
    template <typename F> std::vector<uint8_t> written(F write) {
        if (fio_open(path.c_str(), 1) != 1u) return {};
        SectionWriter w;
        write(w);
        const int rc = section_end(&w);
        if (fio_close() || rc) return {};
        return read_file(path);
    }
    // Opens `bytes` as the file that a reader reads.
    void open_for_reading(const std::vector<uint8_t>& bytes) {
        write_file(path, bytes);
        ASSERT_NE(fio_open(path.c_str(), 0), 0u);
    }
};

// One section of every field kind, and its bytes.
struct Fields {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint8_t bytes[3];
    uint16_t words[2];
    uint32_t longs[1];
};

// What a unit's copy held before the read.
Fields stale() {
    Fields f;
    std::memset(&f, 0x5A, sizeof f);
    return f;
}

void write_fields(SectionWriter& w) {
    section_begin(&w, "UNIT");
    section_u8(&w, 0x1AB);   // only the low byte
    section_u16(&w, 0x12345);
    section_u32(&w, 0x89ABCDEF);
    const uint8_t bytes[3] = {1, 2, 3};
    section_bytes(&w, bytes, 3);
    const uint16_t words[2] = {0x0102, 0xA0B0};
    section_u16s(&w, words, 2);
    const uint32_t longs[1] = {0xF1020304};
    section_u32s(&w, longs, 1);
}

const std::vector<uint8_t> kFieldBytes = {'U',  'N',  'I',  'T',  0xAB, 0x45, 0x23, 0xEF, 0xCD, 0xAB, 0x89,
                                          1,    2,    3,    0x02, 0x01, 0xB0, 0xA0, 0x04, 0x03, 0x02, 0xF1};

void read_fields(SectionReader& r, Fields& f) {
    section_u8(&r, &f.a);
    section_u16(&r, &f.b);
    section_u32(&r, &f.c);
    section_bytes(&r, f.bytes, 3);
    section_u16s(&r, f.words, 2);
    section_u32s(&r, f.longs, 1);
}

TEST_F(Section, FieldsAreWrittenLittleEndianAfterTheTag) {
    EXPECT_EQ(written(write_fields), kFieldBytes);
    uint8_t p[4];
    le_put_u32(p, 0xF1020304);
    EXPECT_EQ(le_u32(p), 0xF1020304u);
    EXPECT_EQ(le_u16(p + 2), 0xF102u);
    le_put_u16(p, 0xFFFF);
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 0x02FFFF);
}

TEST_F(Section, EveryCutOfTheFileRefusesTheSectionAndZeroesTheRest) {
    // Field ends in the file; a field is read when the cut holds all of it,
    // and every field after the first short one loads as 0.
    struct Expect {
        size_t end;
        bool (*read)(const Fields&);
    };
    const Expect fields[] = {
        {5, [](const Fields& f) { return f.a == 0xAB; }},
        {7, [](const Fields& f) { return f.b == 0x2345; }},
        {11, [](const Fields& f) { return f.c == 0x89ABCDEF; }},
        {14, [](const Fields& f) { return f.bytes[0] == 1 && f.bytes[1] == 2 && f.bytes[2] == 3; }},
        {18, [](const Fields& f) { return f.words[0] == 0x0102 && f.words[1] == 0xA0B0; }},
        {22, [](const Fields& f) { return f.longs[0] == 0xF1020304; }},
    };
    for (size_t cut = 1; cut <= kFieldBytes.size(); cut++) {
        SCOPED_TRACE(cut);
        open_for_reading(std::vector<uint8_t>(kFieldBytes.begin(), kFieldBytes.begin() + long(cut)));
        SectionReader r;
        EXPECT_EQ(section_begin(&r, "UNIT"), cut >= 4 ? 0 : -1);
        Fields f = stale();
        read_fields(r, f);
        EXPECT_EQ(section_end(&r), cut == kFieldBytes.size() ? 0 : -1);
        for (const Expect& e : fields) {
            const bool whole = e.end <= cut;
            EXPECT_EQ(e.read(f), whole) << "field ending at " << e.end;
        }
        if (cut < 5) {
            EXPECT_EQ(f.a, 0);
        }
        if (cut < 18) {
            EXPECT_EQ(f.words[0] | f.words[1], 0);
        }
        if (cut < 22) {
            EXPECT_EQ(f.longs[0], 0u);
        }
        fio_close();
    }
}

TEST_F(Section, AForeignTagReadsNothingFurther) {
    for (const char* tag : {"UNIX", "UNIT LONGER THAN THE FILE IS"}) {
        open_for_reading(kFieldBytes);
        SectionReader r;
        EXPECT_EQ(section_begin(&r, tag), -1) << tag;
        const long after_tag = fio_tell();
        Fields f = stale();
        read_fields(r, f);
        section_skip(&r, 0xFFFFFFFF);   // a failed reader reads nothing, however much is asked
        EXPECT_EQ(fio_tell(), after_tag) << tag;
        EXPECT_EQ(f.c, 0u);
        EXPECT_EQ(f.bytes[2], 0);
        EXPECT_EQ(section_end(&r), -1);
        fio_close();
    }
}

TEST_F(Section, LongArraysAndSkipsCrossTheirChunks) {
    std::vector<uint8_t> noise(40000);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = uint8_t(i * 37 + (i >> 7) + (i >> 13));
    std::vector<uint16_t> words(5000);
    std::vector<uint32_t> longs(3000);
    std::memcpy(words.data(), noise.data(), words.size() * 2);
    std::memcpy(longs.data(), noise.data() + 10000, longs.size() * 4);
    const std::vector<uint8_t> f = written([&](SectionWriter& w) {
        section_begin(&w, "ARRAYS");
        section_u16s(&w, words.data(), uint32_t(words.size()));
        section_bytes(&w, noise.data(), 9000);   // skipped below
        section_u32s(&w, longs.data(), uint32_t(longs.size()));
        section_u8(&w, 0x77);
    });
    ASSERT_EQ(f.size(), 6 + 10000 + 9000 + 12000 + 1u);
    EXPECT_EQ(le_u16(&f[6 + 2 * 4321]), words[4321]);
    EXPECT_EQ(le_u32(&f[6 + 19000 + 4 * 2999]), longs[2999]);
    open_for_reading(f);
    SectionReader r;
    ASSERT_EQ(section_begin(&r, "ARRAYS"), 0);
    std::vector<uint16_t> w2(words.size());
    std::vector<uint32_t> l2(longs.size());
    uint32_t last = 0;
    section_u16s(&r, w2.data(), uint32_t(w2.size()));
    section_skip(&r, 9000);
    section_u32s(&r, l2.data(), uint32_t(l2.size()));
    section_u8(&r, &last);
    EXPECT_EQ(section_end(&r), 0);
    EXPECT_EQ(w2, words);
    EXPECT_EQ(l2, longs);
    EXPECT_EQ(last, 0x77u);
    fio_close();
}

TEST_F(Section, ValuesTakeTheTypeOfTheirField) {
    open_for_reading({'T', 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0xFE, 0xFF, 0xFF, 0xFF});
    SectionReader r;
    ASSERT_EQ(section_begin(&r, "T"), 0);
    int8_t s8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    bool flag = false;
    uint64_t wide = 0;
    section_u8(&r, &s8);
    section_u16(&r, &s16);
    section_u32(&r, &s32);
    section_u8(&r, &flag);
    section_u32(&r, &wide);
    EXPECT_EQ(section_end(&r), 0);
    EXPECT_EQ(s8, -1);
    EXPECT_EQ(s16, int16_t(0xFF80));
    EXPECT_EQ(s32, -1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(wide, 0xFFFFFFFEull);   // never sign-extended
    fio_close();
}

TEST_F(Section, AWriteThatFailsFailsTheWholeSection) {
    // No file open, or one open for reading: the tag fails, and the section
    // stays failed however it goes on.
    write_file(path, std::string("x"));
    for (bool open : {false, true}) {
        if (open) {
            ASSERT_NE(fio_open(path.c_str(), 0), 0u);
        }
        SectionWriter w;
        EXPECT_EQ(section_begin(&w, "UNIT"), -1) << open;
        section_u32(&w, 1);
        const uint16_t words[2] = {1, 2};
        section_u16s(&w, words, 2);
        EXPECT_EQ(section_end(&w), -1) << open;
        fio_close();
    }
    EXPECT_EQ(read_file(path), std::vector<uint8_t>{'x'});
}

}  // namespace
