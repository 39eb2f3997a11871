// Message plans: kvx_msg_plan_pack writes the bytes and gives the refusals of
// kvx_msg_build for the same message, and kvx_msg_plan_unpack reads what
// kvx_msg_unpack and kvx_msg_get read (plan_oracle.h), over every built-in
// dialect and random shapes and values, good and bad; a plan refuses another
// dialect, a changed one and garbage; prepare refuses what it cannot plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dialect/classes.h"
#include "dialect/dialect_util.h"
#include "dialect/plan_oracle.h"

namespace {

using kvxtest::PlanShape;

KvxMsgPlan prepared(const KvxDialect &d, const PlanShape &shape) {
    KvxMsgPlan plan;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A refused
    // shape is therefore recorded and the caller goes on, with a plan that prepare has not filled.
    EXPECT_EQ(kvx_msg_plan_prepare(&d, shape.type, shape.fields.data(), static_cast<int32_t>(shape.fields.size()),
                                   &plan),
              KVX_OK);
    return plan;
}

// The bench's 0200 under iso87ascii, and its values.
const PlanShape k0200{{'0', '2', '0', '0'}, {2, 3, 4, 11, 12, 13, 22, 25, 35, 41, 42, 49, 52, 128}};
// Entry i is the value of k0200.fields[i], so the two lists change together. The last two, for
// fields 52 and 128, are 8 raw bytes each. Field 52's value has a zero as its fifth byte, so
// strlen would give 4 for it.
const char *const k0200Values[] = {"4761739001010119", "000000", "1000", "123456", "103015", "1220", "051", "00",
                                   "4761739001010119=2512201123456789", "TERM0001", "MERCHANT0000001", "978",
                                   "\x3F\x9A\x6B\x1C\x00\x11\x22\x33", "\x01\x23\x45\x67\x89\xAB\xCD\xEF"};

TEST(MsgPlan, PacksAndReadsTheRequestAsTheMessageCallsDo) {
    for (const char *name : {"iso87ascii", "iso87binary"}) {
        const KvxDialect d = kvxtest::builtin(name);
        const KvxMsgPlan plan = prepared(d, k0200);
        std::vector<int32_t> lengths;
        std::vector<uint8_t> values;
        for (int i = 0; i < 14; ++i) {
            // Indexes 12 and 13 are the raw values and take their length as 8; the rest are
            // measured as text. The values are joined with nothing between them, so the lengths
            // alone tell where each begins.
            const size_t n = i >= 12 ? 8 : std::strlen(k0200Values[i]);
            lengths.push_back(static_cast<int32_t>(n));
            values.insert(values.end(), k0200Values[i], k0200Values[i] + n);
        }
        std::vector<uint8_t> wire;
        EXPECT_EQ(kvxtest::comparePack(d, plan, k0200, lengths, values, 4096, &wire), "") << name;
        // comparePack also returns "" when both calls refuse alike, and leaves the wire empty
        // then. This line shows that the request was really packed.
        ASSERT_FALSE(wire.empty()) << name;
        // The wire is passed as the original too. With type and bitmaps unchanged, the oracle has
        // no excuse for a KVX_ERR_PLAN_SHAPE and reports it as a disagreement.
        EXPECT_EQ(kvxtest::compareUnpack(d, plan, k0200, wire.data(), static_cast<int32_t>(wire.size()), wire, 4096),
                  "")
            << name;
    }
}

// What the calls decide in one pass and look at again only when something is
// off: the first refused field and its code when several are, a length
// refusal found after a refused field, and bitmaps in lower case (which
// unpacking takes) where the plan looks for its own upper-case ones.
TEST(MsgPlan, RefusalsFoundInOnePassKeepTheirOrder) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    const KvxMsgPlan plan = prepared(d, k0200);
    struct Case {
        int32_t index;        // a value changed (index in the shape), -1 for none
        const char *value;
        int32_t index2;       // and another
        const char *value2;
        int32_t negative;     // the index of a length made -1, or -1
        int32_t valuesLength; // -1: the values' size
        // An expected 0 stands for any positive result. A failed index of -7 means the call left
        // it alone, and 14, the plan's field count, is what a full success leaves there. Build
        // counts field 0 first, so its own index is one higher.
        int32_t expected, failed;
    } const cases[] = {
        {1, "1234567", -1, nullptr, -1, -1, KVX_ERR_VALUE_LENGTH, 1},          // fixed n 6 given 7
        {12, "1234567", 13, "123", -1, -1, KVX_ERR_VALUE_LENGTH, 12},          // the first of two b too short
        {5, "12x0", -1, nullptr, -1, -1, KVX_ERR_VALUE_CLASS, 5},              // a letter in field 13 (n)
        {5, "12x0", 0, "12345678901234567890", -1, -1, KVX_ERR_VALUE_LENGTH, 0}, // and field 2 too long
        {8, "4761739001010119=25122011234567X", 12, "1", -1, -1, KVX_ERR_VALUE_CLASS, 8},
        {1, "1234567", -1, nullptr, 9, -1, KVX_ERR_LENGTH, -7},                // a negative length after a refused field
        {5, "12x0", -1, nullptr, -1, 20, KVX_ERR_LENGTH, -7},                  // lengths past the values, one refused
        {-1, nullptr, -1, nullptr, -1, -5, KVX_ERR_LENGTH, -7},                // no room at all
        {-1, nullptr, -1, nullptr, -1, -1, 0, 14},                             // all taken
    };
    // A fault in the lengths as a whole outranks a refused field, even one that comes earlier.
    // With index 1 given 7 digits and index 9 a length of -1, the answer is KVX_ERR_LENGTH with no
    // failed index, not a refusal at 1.
    for (const Case &c : cases) {
        const auto which = &c - cases;
        std::vector<int32_t> lengths;
        std::vector<uint8_t> values;
        for (int i = 0; i < 14; ++i) {
            const char *v = i == c.index ? c.value : i == c.index2 ? c.value2 : k0200Values[i];
            // Comparing pointers tells a request value from a replacement. Index 12 keeps its 8
            // raw bytes, but when replaced by "1234567" it is measured as text and comes out at 7,
            // one byte short.
            const size_t n = v == k0200Values[i] && i >= 12 ? 8 : std::strlen(v);
            // Only the length is made negative. The value's bytes still go in below, so the total
            // given stays that of the real values.
            lengths.push_back(i == c.negative ? -1 : static_cast<int32_t>(n));
            values.insert(values.end(), v, v + n);
        }
        // As -1 is taken to mean the real size, the case of a negative total uses -5. The case
        // with 20 gives far less than the 122 bytes its lengths add up to.
        const int32_t valuesLength = c.valuesLength == -1 ? static_cast<int32_t>(values.size()) : c.valuesLength;
        uint8_t out[512];
        std::memset(out, kvxtest::kUntouched, sizeof out);
        int32_t failed = -7;
        const int32_t r =
            kvx_msg_plan_pack(&d, &plan, lengths.data(), values.data(), valuesLength, &failed, out, sizeof out);
        if (c.expected == 0) {
            EXPECT_GT(r, 0);
        } else {
            EXPECT_EQ(r, c.expected) << "case " << which;
            // A refusal must leave the whole buffer as it was, including what the fields before
            // the refused one would have filled.
            EXPECT_TRUE(kvxtest::allUntouched(out, sizeof out));
        }
        EXPECT_EQ(failed, c.failed) << "case " << which;
        // comparePack hands over the real size of the values as their total, so a case with a
        // total of its own cannot be put through it. Those cases and the negative length are held
        // to the table alone.
        if (c.valuesLength == -1 && c.negative == -1) {
            std::vector<uint8_t> wire;
            EXPECT_EQ(kvxtest::comparePack(d, plan, k0200, lengths, values, 512, &wire), "") << "case " << which;
        }
    }
    // No values and no lengths past 0: the plan of one variable field.
    const PlanShape one{{'0', '2', '0', '0'}, {2}};
    const KvxMsgPlan onePlan = prepared(d, one);
    const int32_t none = 0;
    uint8_t out[64];
    // The values pointer may be null here because the only length is 0. What is written is 4
    // characters of type, 16 of one bitmap and a 2-digit prefix, 22 in all. The failed index may
    // be null as well.
    EXPECT_EQ(kvx_msg_plan_pack(&d, &onePlan, &none, nullptr, 0, nullptr, out, sizeof out), 4 + 16 + 2);

    // The request with its bitmaps' letters in lower case reads as unpacking
    // reads it; a secondary bitmap the plan does not have is another shape.
    std::vector<int32_t> lengths;
    std::vector<uint8_t> values;
    for (int i = 0; i < 14; ++i) {
        const size_t n = i >= 12 ? 8 : std::strlen(k0200Values[i]);
        lengths.push_back(static_cast<int32_t>(n));
        values.insert(values.end(), k0200Values[i], k0200Values[i] + n);
    }
    std::vector<uint8_t> wire;
    ASSERT_EQ(kvxtest::comparePack(d, plan, k0200, lengths, values, 512, &wire), "");
    std::vector<uint8_t> lower = wire;
    int letters = 0;
    // Bytes 4 to 35 are the two bitmaps, 16 characters each, after the 4 of the message type. Only
    // letters change: the primary one starts with F0, for bits 1 to 4, and becomes f0.
    for (size_t i = 4; i < 4 + 32; ++i)
        if (lower[i] >= 'A' && lower[i] <= 'F') lower[i] = static_cast<uint8_t>(lower[i] + 32), ++letters;
    // Without a letter in the bitmaps the lowered copy would equal the wire and the checks below
    // would prove nothing.
    ASSERT_GT(letters, 0);
    const auto n = static_cast<int32_t>(wire.size());
    uint8_t read[512];
    int32_t got[14];
    // This direct check is needed beside the oracle. The lowered bitmaps differ from the
    // original's bytes, so compareUnpack would let a KVX_ERR_PLAN_SHAPE pass as the result of a
    // change.
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &plan, lower.data(), n, got, read, sizeof read), n);
    EXPECT_EQ(kvxtest::compareUnpack(d, plan, k0200, lower.data(), n, wire, 512), "");
    PlanShape primary = k0200;
    // Dropping 128 leaves no field above 64, so this plan has one bitmap while the wire announces
    // two.
    primary.fields.pop_back();
    const KvxMsgPlan primaryPlan = prepared(d, primary);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &primaryPlan, wire.data(), n, got, read, sizeof read), KVX_ERR_PLAN_SHAPE);
    // Cut inside the bitmaps: what unpacking refuses.
    for (int32_t cut : {3, 10, 20, 30})
        EXPECT_EQ(kvx_msg_plan_unpack(&d, &plan, wire.data(), cut, got, read, sizeof read), KVX_ERR_UNPACK) << cut;
}

// Random values for a row: mostly of a length it takes, made of characters
// its class takes; now and then one length or one character off.
std::vector<uint8_t> valueFor(const KvxDialectField &row, std::mt19937 &random) {
    // A value of class XN carries a sign character ahead of its digits, which maxLength does not
    // count.
    const int32_t most = row.maxLength + (row.fieldClass == KVX_CLASS_XN ? 1 : 0);
    // Variable fields stay at 40 characters or fewer, which keeps random messages small. The + 1
    // lets the longest length itself be drawn.
    int32_t n = row.lengthKind == KVX_LEN_FIXED ? most : static_cast<int32_t>(random() % (std::min(most, 40) + 1));
    // A fixed row that pads takes shorter values, so a third of the time any length from 0 to the
    // most is drawn.
    if (row.lengthKind == KVX_LEN_FIXED && row.pad != KVX_PAD_NONE && random() % 3 == 0)
        n = static_cast<int32_t>(random() % (most + 1));
    // About one value in 25 is made one too long, and one in 25 then loses a character. Both can
    // happen to the same value, which brings it back to the most. The n > 0 test keeps the length
    // from going negative.
    if (random() % 25 == 0) n = most + 1;
    if (random() % 25 == 0 && n > 0) n -= 1;
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = 0;
        // Bytes are drawn until the class takes one: three in four from 0x20 to 0x7E, the rest
        // from the whole range. After 64 misses the last draw stays, which may give a refused
        // value; the comparison holds for those too.
        for (int tries = 0; tries < 64; ++tries) {
            c = static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : 0x20 + random() % 0x5F);
            if (kvx::dialect::classTakes(row.fieldClass, &c, 1)) break;
        }
        v[static_cast<size_t>(i)] = c;
    }
    // The loop above asks about one byte at a time and knows nothing of places, so the sign and
    // the digits after it are set here by position.
    if (row.fieldClass == KVX_CLASS_XN && n > 0) {
        v[0] = random() % 2 ? 'C' : 'D';
        for (int32_t i = 1; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>('0' + random() % 10);
    }
    // The stray byte may happen to be one the class takes, so this does not always make the value
    // bad.
    if (random() % 30 == 0 && n > 0) v[random() % static_cast<size_t>(n)] = static_cast<uint8_t>(random() % 256);
    return v;
}

// A random shape of the fields the dialect defines and carries.
PlanShape shapeFor(const KvxDialect &d, std::mt19937 &random) {
    PlanShape shape{{'0', static_cast<uint8_t>('1' + random() % 8), '0', '0'}, {}};
    // Each field is picked with a chance of wanted in 128, so a shape has about that many fields
    // when the dialect defines them all. A 0 gives a plan with no fields at all.
    const int32_t wanted = static_cast<int32_t>(random() % 16);
    for (int field = 2; field <= 128; ++field) {
        if (d.fields[field].fieldClass == KVX_CLASS_NONE || random() % 128 >= static_cast<unsigned>(wanted)) continue;
        // Here 64 and 128 travel on one bit, and prepare refuses a shape that names both. Fields
        // are added in ascending order, so looking at the last one is enough as long as the
        // dialect has no rows from 65 to 127.
        if (field == 128 && d.bitmapKind == KVX_BITMAP_128_UNDER_64 && !shape.fields.empty() &&
            shape.fields.back() == 64)
            continue;
        shape.fields.push_back(field);
    }
    return shape;
}

// The built-in dialects, and iso87ascii made over into the forms they do
// not use: EBCDIC throughout, an always-secondary bitmap, one bitmap only.
std::vector<KvxDialect> dialectsToPlan() {
    std::vector<KvxDialect> all;
    // Walking the names until null brings in a newly added built-in without a change here.
    for (int32_t index = 0; kvx_dialect_builtin_name(index) != nullptr; ++index)
        all.push_back(kvxtest::builtin(kvx_dialect_builtin_name(index)));
    KvxDialect ebcdic = kvxtest::builtin("iso87ascii");
    ebcdic.typeEncoding = KVX_ENC_EBCDIC;
    ebcdic.bitmapEncoding = KVX_ENC_EBCDIC;
    // Only ASCII parts are turned over; a row's other encodings stay as they are, so the dialect
    // still mixes forms.
    for (KvxDialectField &row : ebcdic.fields) {
        if (row.prefixEncoding == KVX_ENC_ASCII) row.prefixEncoding = KVX_ENC_EBCDIC;
        if (row.valueEncoding == KVX_ENC_ASCII) row.valueEncoding = KVX_ENC_EBCDIC;
    }
    KvxDialect always = kvxtest::builtin("iso87binary");
    always.bitmapKind = KVX_BITMAP_ALWAYS_SECONDARY;
    KvxDialect primary = kvxtest::builtin("iso87ascii");
    primary.bitmapKind = KVX_BITMAP_PRIMARY;
    // A single bitmap has bits for fields up to 64 only, so the rows above are emptied to match.
    for (int field = 65; field <= 128; ++field) primary.fields[field] = KvxDialectField{};
    for (const KvxDialect &d : {ebcdic, always, primary}) {
        // Checking the altered dialects here shows a bad alteration at its source, not later as a
        // puzzling refusal by prepare.
        EXPECT_EQ(kvx_dialect_check(&d), KVX_OK);
        all.push_back(d);
    }
    return all;
}

TEST(MsgPlan, AgreesWithTheMessageCallsOnRandomShapesOfEveryBuiltIn) {
    // The fixed seed makes a failing round come back the same on the next run. An added or removed
    // draw shifts all the later ones.
    std::mt19937 random(27);
    int packed = 0, refused = 0;
    for (const KvxDialect &d : dialectsToPlan()) {
        for (int round = 0; round < 300; ++round) {
            const PlanShape shape = shapeFor(d, random);
            const KvxMsgPlan plan = prepared(d, shape);
            std::vector<int32_t> lengths;
            std::vector<uint8_t> values;
            for (int32_t field : shape.fields) {
                const std::vector<uint8_t> v = valueFor(d.fields[field], random);
                lengths.push_back(static_cast<int32_t>(v.size()));
                values.insert(values.end(), v.begin(), v.end());
            }
            // One round in eight gets between 0 and 199 bytes of room, so refusals for capacity
            // are compared with build's too.
            const int32_t capacity = random() % 8 == 0 ? static_cast<int32_t>(random() % 200) : 8192;
            std::vector<uint8_t> wire;
            ASSERT_EQ(kvxtest::comparePack(d, plan, shape, lengths, values, capacity, &wire), "")
                << d.name << " round " << round;
            // An empty wire after an agreed result means that both calls refused, so there is
            // nothing to read back.
            if (wire.empty()) {
                ++refused;
                continue;
            }
            ++packed;
            const auto n = static_cast<int32_t>(wire.size());
            // Values can be longer than their bytes on the wire, since packed digits go two to a
            // byte, hence the doubled room. It must be ample: compareUnpack returns "" on
            // KVX_ERR_CAPACITY without comparing any values.
            ASSERT_EQ(kvxtest::compareUnpack(d, plan, shape, wire.data(), n, wire, 2 * n + 8), "") << d.name;
            // Cut short, a byte changed, trailing bytes, too little room.
            std::vector<uint8_t> changed = wire;
            changed[random() % wire.size()] = static_cast<uint8_t>(random() % 256);
            changed.push_back('9');
            // The buffer is now n + 1 bytes. The first length cuts it somewhere before n, possibly
            // to nothing; the second takes it whole, with the extra '9' behind the message.
            for (int32_t cut : {static_cast<int32_t>(random() % static_cast<uint32_t>(n)), n + 1}) {
                ASSERT_EQ(kvxtest::compareUnpack(d, plan, shape, changed.data(), cut, wire, 2 * n + 8), "")
                    << d.name << " cut " << cut;
            }
            // With 0 to 39 bytes of room many of these are refused. The oracle then checks that
            // neither a length nor a value was written.
            ASSERT_EQ(kvxtest::compareUnpack(d, plan, shape, wire.data(), n, wire, static_cast<int32_t>(random() % 40)),
                      "");
        }
    }
    // Both ways are taken often.
    EXPECT_GT(packed, 500);
    EXPECT_GT(refused, 200);
}

// Values of the largest lengths, so that the kvx dialect's bound and a
// message's room are reached: the plan refuses them where build does.
TEST(MsgPlan, LongValuesMeetTheBoundAndTheRoomAsBuildMeetsThem) {
    std::vector<int32_t> results;
    for (const char *name : {"kvx", "iso87ascii", "iso87binary"}) {
        const KvxDialect d = kvxtest::builtin(name);
        PlanShape shape{{'0', '2', '0', '0'}, {}};
        for (int field = 2; field <= 128; ++field)
            if (d.fields[field].lengthKind == KVX_LEN_LLL) shape.fields.push_back(field);
        ASSERT_GE(shape.fields.size(), 3u) << name;
        const KvxMsgPlan plan = prepared(d, shape);
        for (int32_t each : {100, 300, 999}) {
            std::vector<int32_t> lengths;
            std::vector<uint8_t> values;
            for (int32_t field : shape.fields) {
                const KvxDialectField &row = d.fields[field];
                const uint8_t digit = '1';
                // The length is capped at the row's own most, so that a refusal comes from the
                // size of the whole message and not from one field being too long.
                const int32_t n = std::min<int32_t>(each, row.maxLength);
                lengths.push_back(n);
                // Rows whose class does not take a digit are filled with 'Q' instead, so that the
                // class does not cause the refusal.
                values.insert(values.end(), static_cast<size_t>(n),
                              kvx::dialect::classTakes(row.fieldClass, &digit, 1) ? '1' : 'Q');
            }
            std::vector<uint8_t> wire(65536);
            // The plan is called directly to keep its code, since comparePack tells only whether
            // the two sides agree. The buffer's own size no longer matters after that: comparePack
            // clears it and fills it only on success.
            results.push_back(kvx_msg_plan_pack(&d, &plan, lengths.data(), values.data(),
                                                static_cast<int32_t>(values.size()), nullptr, wire.data(), 65536));
            EXPECT_EQ(kvxtest::comparePack(d, plan, shape, lengths, values, 65536, &wire), "") << name << " " << each;
            if (!wire.empty()) {
                const auto n = static_cast<int32_t>(wire.size());
                EXPECT_EQ(kvxtest::compareUnpack(d, plan, shape, wire.data(), n, wire, 2 * n), "") << name;
            }
        }
    }
    // Both limits were met, and messages packed too.
    EXPECT_NE(std::find(results.begin(), results.end(), KVX_ERR_BOUND), results.end());
    EXPECT_NE(std::find(results.begin(), results.end(), KVX_ERR_MESSAGE_FULL), results.end());
    EXPECT_NE(std::find_if(results.begin(), results.end(), [](int32_t r) { return r > 0; }), results.end());
}

TEST(MsgPlan, RefusesAnotherDialectAChangedOneAndGarbage) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    const KvxMsgPlan plan = prepared(d, k0200);
    // These add up to 122, while 200 bytes of '0' are offered: values left over after the last
    // field are not refused.
    const int32_t lengths[14] = {16, 6, 4, 6, 6, 4, 3, 2, 33, 8, 15, 3, 8, 8};
    std::vector<uint8_t> values(200, '0');
    uint8_t out[512], wire[512];
    int32_t got[14];
    const int32_t n = kvx_msg_plan_pack(&d, &plan, lengths, values.data(), 200, nullptr, wire, sizeof wire);
    ASSERT_GT(n, 0);
    // Runs both calls with the same dialect and plan and gives their common code. When the two
    // differ it gives 1, which matches none of the refusals expected below. One fill of the buffer
    // serves both calls, as neither may write.
    auto refusedWith = [&](const KvxDialect &dialect, const KvxMsgPlan &p) {
        std::memset(out, kvxtest::kUntouched, sizeof out);
        int32_t failed = -7;
        const int32_t a = kvx_msg_plan_pack(&dialect, &p, lengths, values.data(), 200, &failed, out, sizeof out);
        const int32_t b = kvx_msg_plan_unpack(&dialect, &p, wire, n, got, out, sizeof out);
        EXPECT_EQ(failed, -7);
        EXPECT_TRUE(kvxtest::allUntouched(out, sizeof out));
        return a == b ? a : 1;
    };
    EXPECT_EQ(refusedWith(kvxtest::builtin("iso87binary"), plan), KVX_ERR_PLAN);
    EXPECT_EQ(refusedWith(kvxtest::builtin("iso87ascii-strict"), plan), KVX_ERR_PLAN);
    KvxDialect changed = d;
    changed.fields[41].padChar = '_';
    EXPECT_EQ(refusedWith(changed, plan), KVX_ERR_PLAN);
    changed = d;
    // A plan is tied to settings of the dialect as a whole as well, not just to the rows of its
    // fields.
    changed.unpackBound = 999;
    EXPECT_EQ(refusedWith(changed, plan), KVX_ERR_PLAN);
    changed = d;
    // The plan does not name field 1, yet giving that field a row makes the plan invalid. Prepare
    // refuses a dialect with such a row outright.
    changed.fields[1] = KvxDialectField{KVX_CLASS_B, KVX_LEN_FIXED, 2, 0, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(refusedWith(changed, plan), KVX_ERR_PLAN);
    // Any byte of the plan that it uses, changed.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&plan);
    // These are byte offsets into the plan, so the list hangs on the layout of KvxMsgPlan and
    // needs another look when that changes. The computed one is 176 + 156 + 11 = 343.
    const size_t used[] = {0, 3, 4, 8, 11, 12, 14, 19, 20, 23, 24, 31, 32, 40, 47, 48, 52, 61, 176, 180, 187,
                           176 + 13 * 12 + 11, 1725};
    for (size_t at : used) {
        KvxMsgPlan garbage;
        std::memcpy(&garbage, bytes, sizeof garbage);
        // Flipping a single bit with XOR guarantees another value whatever the byte held. Each
        // offset starts from a fresh copy, so one byte at a time is wrong.
        reinterpret_cast<uint8_t *>(&garbage)[at] ^= 0x10;
        EXPECT_EQ(refusedWith(d, garbage), KVX_ERR_PLAN) << "byte " << at;
    }
    KvxMsgPlan zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(refusedWith(d, zero), KVX_ERR_PLAN);
    // Two neighbouring fields swapped with their rows: rows, bitmaps and
    // check word all still agree, only the order is wrong. Over a long plan,
    // so that the swaps fall on either side of every 16th field too.
    PlanShape many{{'0', '2', '0', '0'}, {}};
    for (int field = 2; field <= 127; ++field)
        if (d.fields[field].fieldClass != KVX_CLASS_NONE) many.fields.push_back(field);
    // The swaps below reach index 33, and the one at the end must be a pair of its own.
    ASSERT_GT(many.fields.size(), 40u);
    const KvxMsgPlan longPlan = prepared(d, many);
    const int32_t last = longPlan.count - 1;
    // Swapping at 15 exchanges 15 and 16, across the edge of a group of 16; 14 and 16 swap pairs
    // just inside on either side, and 31 and 32 do the same around the next edge.
    for (int32_t at : {0, 1, 14, 15, 16, 17, 31, 32, last - 1}) {
        KvxMsgPlan swapped = longPlan;
        std::swap(swapped.fields[at], swapped.fields[at + 1]);
        std::swap(swapped.rows[at], swapped.rows[at + 1]);
        std::memset(out, kvxtest::kUntouched, sizeof out);
        // The long plan has over 40 fields while got and lengths hold 14, so these calls depend on
        // the plan being refused before any length is read or written.
        EXPECT_EQ(kvx_msg_plan_unpack(&d, &swapped, wire, n, got, out, sizeof out), KVX_ERR_PLAN) << "at " << at;
        EXPECT_EQ(kvx_msg_plan_pack(&d, &swapped, lengths, values.data(), 200, nullptr, out, sizeof out),
                  KVX_ERR_PLAN)
            << "at " << at;
        EXPECT_TRUE(kvxtest::allUntouched(out, sizeof out));
    }
    // Unswapped, the long plan is taken (it reads another shape than the wire's).
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &longPlan, wire, n, got, out, sizeof out), KVX_ERR_PLAN_SHAPE);
    // Null pointers.
    EXPECT_EQ(kvx_msg_plan_pack(nullptr, &plan, lengths, values.data(), 200, nullptr, out, sizeof out), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_pack(&d, &plan, nullptr, values.data(), 200, nullptr, out, sizeof out), KVX_ERR_NULL);
    // A null values pointer is refused here although its total is 0, because the lengths are not
    // all 0.
    EXPECT_EQ(kvx_msg_plan_pack(&d, &plan, lengths, nullptr, 0, nullptr, out, sizeof out), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_pack(&d, &plan, lengths, values.data(), 200, nullptr, nullptr, 10), KVX_ERR_NULL);
    // The lengths need 122 bytes and only 100 are given.
    EXPECT_EQ(kvx_msg_plan_pack(&d, &plan, lengths, values.data(), 100, nullptr, out, sizeof out), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, nullptr, wire, n, got, out, sizeof out), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &plan, nullptr, n, got, out, sizeof out), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &plan, wire, n, nullptr, out, sizeof out), KVX_ERR_NULL);
    // Another message type, another field set.
    PlanShape other = k0200;
    other.type[2] = '1';
    // The unchanged plan still reads the wire whole. The two refusals that follow therefore come
    // from what their plans differ in: the message type alone, then the last field alone.
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &plan, wire, n, got, out, sizeof out), n);
    const KvxMsgPlan reply = prepared(d, other);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &reply, wire, n, got, out, sizeof out), KVX_ERR_PLAN_SHAPE);
    other = k0200;
    other.fields.pop_back();
    const KvxMsgPlan fewer = prepared(d, other);
    EXPECT_EQ(kvx_msg_plan_unpack(&d, &fewer, wire, n, got, out, sizeof out), KVX_ERR_PLAN_SHAPE);
}

TEST(MsgPlan, PrepareRefusesWhatItCannotPlanAndWritesNothing) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    const KvxDialect kvx = kvxtest::builtin("kvx");
    KvxDialect header = d;
    header.fields[1] = KvxDialectField{KVX_CLASS_B, KVX_LEN_FIXED, 2, 0, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0};
    KvxDialect faulty = d;
    faulty.fields[3].maxLength = 0;
    KvxDialect badHead = d;
    badHead.bitmapKind = 9;
    struct Case {
        const KvxDialect *dialect;
        const char *type;
        std::vector<int32_t> fields;
        // As -1 stands for the list's own size, the negative count under test is -2.
        int32_t count;  // -1: fields.size()
        int32_t expected;
    };
    // The case one past KVX_MSG_PLAN_FIELDS has a single entry in its list, so the count has to be
    // refused before the fields are read. Under kvx, 128 is taken alone but not together with 64,
    // whose bit it shares.
    const Case cases[] = {
        {&d, "0200", {2, 3}, -1, KVX_OK},
        {&d, "0200", {}, -1, KVX_OK},
        {&d, "02A0", {2, 3}, -1, KVX_ERR_VALUE_CLASS},
        {&d, "0200", {3, 2}, -1, KVX_ERR_FIELD},
        {&d, "0200", {2, 2}, -1, KVX_ERR_FIELD},
        {&d, "0200", {1, 2}, -1, KVX_ERR_FIELD},
        {&d, "0200", {2, 129}, -1, KVX_ERR_FIELD},
        {&d, "0200", {2}, -2, KVX_ERR_LENGTH},
        {&d, "0200", {2}, KVX_MSG_PLAN_FIELDS + 1, KVX_ERR_LENGTH},
        {&kvx, "0200", {2, 70}, -1, KVX_ERR_FIELD},
        {&kvx, "0200", {2, 64, 128}, -1, KVX_ERR_SHARED_BIT},
        {&kvx, "0200", {2, 128}, -1, KVX_OK},
        {&faulty, "0200", {2, 3}, -1, KVX_ERR_DIALECT},
        {&badHead, "0200", {2}, -1, KVX_ERR_DIALECT},
        {&header, "0200", {2}, -1, KVX_ERR_PLAN_HEADER},
    };
    for (const Case &c : cases) {
        KvxMsgPlan plan;
        // The fill lets the check below show that a refusal wrote no byte of the plan, even when
        // the fault lies in the last field.
        std::memset(&plan, kvxtest::kUntouched, sizeof plan);
        const int32_t count = c.count == -1 ? static_cast<int32_t>(c.fields.size()) : c.count;
        const int32_t r = kvx_msg_plan_prepare(c.dialect, reinterpret_cast<const uint8_t *>(c.type), c.fields.data(),
                                               count, &plan);
        EXPECT_EQ(r, c.expected) << c.type << " " << count;
        if (r != KVX_OK) {
            EXPECT_TRUE(kvxtest::allUntouched(reinterpret_cast<uint8_t *>(&plan), sizeof plan));
        }
    }
    KvxMsgPlan plan;
    EXPECT_EQ(kvx_msg_plan_prepare(nullptr, reinterpret_cast<const uint8_t *>("0200"), nullptr, 0, &plan), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_prepare(&d, nullptr, nullptr, 0, &plan), KVX_ERR_NULL);
    // A null field list is the fault here because the count is 1. The other three calls pass a
    // count of 0 and are about the dialect, the type and the plan pointer.
    EXPECT_EQ(kvx_msg_plan_prepare(&d, reinterpret_cast<const uint8_t *>("0200"), nullptr, 1, &plan), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_plan_prepare(&d, reinterpret_cast<const uint8_t *>("0200"), nullptr, 0, nullptr), KVX_ERR_NULL);
}

}  // namespace
