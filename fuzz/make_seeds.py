#!/usr/bin/env python3
"""Writes the seed inputs of corpus/: the wire messages of the codec tests
and short operation scripts. Run from fuzz/ to regenerate; the files are
checked in, so the build never needs this script."""
import os
import struct


def bitmap(fields):
    bits = bytearray(8)
    for n in fields:
        bits[(n - 1) // 8] |= 0x80 >> ((n - 1) % 8)
    return bytes(bits)


def message(mti, fields):
    """fields: list of (number, wire bytes incl. prefix), ascending."""
    return bytes.fromhex(mti) + bitmap([n for n, _ in fields]) + b"".join(w for _, w in fields)


def llvar(n, value):
    return bytes([int("%02d" % n, 16)]) + value


def lllvar(n, value):
    d = "%04d" % n
    return bytes([int(d[:2], 16), int(d[2:], 16)]) + value


MESSAGES = {
    "empty_0800": message("0800", []),
    "request_0200": message("0200", [(3, bytes(3)), (11, bytes.fromhex("123456")),
                                     (41, b"TERM0001")]),
    "llvar_2_7": message("0200", [(2, llvar(19, b"4761739001010010")), (7, llvar(19, bytes.fromhex("12345678901234567890")))]),
    "lllvar_34_fits": message("0200", [(3, bytes(3)), (4, bytes(2)), (5, bytes(4)), (6, bytes(4)),
                                       (8, bytes(4)), (9, bytes(4)), (11, bytes(3)),
                                       (34, lllvar(999, bytes([0x99]) * 500))]),
    "lllvar_34_over": message("0200", [(3, bytes(3)), (4, bytes(2)), (5, bytes(4)), (6, bytes(4)),
                                       (8, bytes(4)), (9, bytes(4)), (11, bytes(3)), (25, bytes(1)),
                                       (34, lllvar(999, bytes([0x99]) * 500))]),
    "mac_64": message("0210", [(39, b"00  "), (64, bytes.fromhex("0123456789ABCDEF"))]),
    "bit1_set": bytes.fromhex("0200") + bytes([0xC0]) + bytes(7) + llvar(4, b"1234"),
    "prefix_odd": message("0200", [(2, bytes([0x1A]) + b"X"), (7, bytes([0xA1])), (26, bytes([0x00])),
                                   (44, bytes([0x99]) + b"y" * 99)]),
    "llvar_99_field2": message("0200", [(2, bytes([0x99]) + b"5" * 99)]),
    "all_fields": message("0200", [(n, bytes(8)) for n in range(2, 65)]) + bytes(1100),
    "lower_type": bytes([0xAB, 0xCD]) + bytes(8),
    "lllvar_big": message("0200", [(60, lllvar(1023, b"z" * 1023))]),
    "lllvar_1022": message("0200", [(60, lllvar(1022, b"z" * 1022))]),
}
MESSAGES["short_0200"] = MESSAGES["request_0200"][:15]
MESSAGES["tiny"] = MESSAGES["request_0200"][:6]


def op_set(field, value, length=None):
    n = len(value) if length is None else length
    if 0 < n < 64 and length is None:
        head = bytes([0, field + 2, (n << 2) | 1])
    else:
        head = bytes([0, field + 2, 0]) + struct.pack("<h", n)
    return head + value


def op_get(field):
    return bytes([4, field + 2])


PACK, CLEAR = bytes([6]), bytes([7])


def script(msg, ops):
    return struct.pack("<H", len(msg)) + msg + b"".join(ops)


SCRIPTS = {
    "build_0200": script(b"", [op_set(0, b"0200"), op_set(3, b"000000"), op_set(11, b"123456"),
                               op_set(41, b"TERM0001"), PACK, op_get(3), op_get(41), op_get(0)]),
    "edges": script(b"", [op_set(3, b"12"), op_set(41, b"AB"), op_set(37, b"XY"), op_set(11, b"123"),
                          op_set(50, b"1"), op_get(50), op_set(2, b"1234567890123456789012"),
                          op_set(44, b"  ab  "), op_get(44), op_set(1, b"x"), op_set(129, b"x"),
                          op_set(-1, b"x"), op_set(5, b"", 0), op_get(1), op_get(128), op_get(5),
                          PACK]),
    "room": script(b"", [op_set(54, b"a" * 999, 999), op_set(55, b"b" * 999, 999),
                         op_set(44, b"c" * 49), op_set(61, b"d"), CLEAR,
                         op_set(54, b"a" * 999, 999), op_set(55, b"b" * 999, 999),
                         op_set(34, b"1" * 48), op_set(7, b"2" * 30), PACK]),
    "negative": script(b"", [op_set(3, b"", -5), op_set(0, b"", -1), op_get(3)]),
    "mac_128": script(MESSAGES["request_0200"], [op_set(128, b"0123456789ABCDEF"), PACK,
                                                 op_set(64, b"FEDCBA9876543210"), PACK, op_get(128),
                                                 op_set(70, b"123"), PACK, CLEAR, op_get(128)]),
    "after_failed_unpack": script(MESSAGES["lllvar_34_over"], [op_get(3), op_get(34),
                                                                op_set(41, b"TERM0002"), PACK]),
}


def write(target, items):
    os.makedirs(os.path.join("corpus", target), exist_ok=True)
    for name, data in items.items():
        with open(os.path.join("corpus", target, name), "wb") as f:
            f.write(data)


CONVERT = {
    "digits_1234": b"1234", "odd_123": b"123", "lower_hex": b"abcdef", "upper_hex": b"ABCDEF",
    "equals": b"=", "blank_nul": b" \x00", "trim_mixed": b"  ab c  ", "spaces": b"    ",
    "tab_lead": b"\tab  ", "int_bytes": bytes.fromhex("12345678"), "int_min": bytes.fromhex("80000000"),
    "int_ff": b"\xff", "int_3": bytes.fromhex("010203"), "long_2048": b"9" * 2048, "long_2049": b"8" * 2049,
}
TOOL_HEX = {
    "plain": b"0200302000000080", "spaced": b"02 00:30\t20\r\n00", "odd": b"123",
    "bad_char": b"12G4", "empty": b"", "lower": b"deadbeef", "dash": b"-",
}
TOOL_ARGS = {
    "key_value": b"--key\x000123456789ABCDEF\x00--mode=e\x00message",
    "flags": b"--json\x00--verbose\x00--field\x0011\x00-",
    "help": b"--help", "short": b"-h", "unknown": b"--nope=SECRET123",
    "twice": b"--json\x00--json", "missing_value": b"--pin", "no_value": b"--json=1234567",
    "end_options": b"--\x00--key\x00-5", "negative": b"-12\x00--field=-3",
}

def cipher_seed(n, text, room, wk, mac_len=None):
    key, block = bytes.fromhex("0123456789ABCDEF"), bytes.fromhex("4E6F772069732074")
    length = n if mac_len is None else mac_len
    return (key + block + struct.pack("<i", length) + bytes(range(n)) + b"WORKKEY01" +
            b"4761739001010010" + b"0123456789abcdef" + b"123456" + b"\x01\x00" +
            bytes.fromhex("A5A5A5A5A5A5A5A5") + b"d" + text + bytes([room]) + wk)


CIPHERS = {
    "mac_16": cipher_seed(16, b"PASSWORD", 7, b"0123456789ABCDEF"),
    "mac_0": cipher_seed(0, b"ab\x00\x00\x00\x00\x00\x00", 2, b"fedcba9876543210"),
    "mac_255": cipher_seed(255, b"12345678", 7, b"01234567:;<=>?GG"),
    "mac_wrap": cipher_seed(20, b"\x00" * 8, 0, b" " * 16, mac_len=-236),
}

# fuzz_msg_unpack: a byte choosing the dialect (0 kvx, 1 iso87ascii, 2
# iso87binary, 3 and 4 their -strict readings, 5 and 6 the two with a network
# header, always-secondary bitmaps and 1-, 5- and 6-digit prefixes), then the
# message.
def iso87(ascii, mti, fields):
    """fields: list of (number, wire bytes incl. prefix), ascending."""
    primary = bitmap([n for n, _ in fields if n <= 64] + ([1] if any(n > 64 for n, _ in fields) else []))
    maps = primary + (bitmap([n - 64 for n, _ in fields if n > 64]) if any(n > 64 for n, _ in fields) else b"")
    head = (mti.encode() + maps.hex().upper().encode()) if ascii else bytes.fromhex(mti) + maps
    return head + b"".join(w for _, w in fields)


def always(ascii, mti, fields):
    """As iso87, with bit 1 and a secondary bitmap of zeros (fields 2 to 64 only)."""
    maps = bitmap([1] + [n for n, _ in fields]) + bytes(8)
    head = (mti.encode() + maps.hex().upper().encode()) if ascii else bytes.fromhex(mti) + maps
    return head + b"".join(w for _, w in fields)


MSG_UNPACK = {"kvx_" + name: b"\x00" + data for name, data in MESSAGES.items()}
MSG_UNPACK.update({
    "ascii_0200": b"\x01" + iso87(True, "0200", [(2, b"164761739001010119"), (3, b"000000"),
                                                  (4, b"000000001000"), (35, b"334761739001010119=2512201123456789"),
                                                  (41, b"TERM0001"), (52, b"3F9A6B1C00112233"),
                                                  (55, b"028" + b"9F02060000000010005F2A020978")]),
    "ascii_0800_secondary": b"\x01" + iso87(True, "0800", [(7, b"1220103015"), (11, b"000001"), (70, b"301")]),
    "ascii_lower_hex": b"\x01" + b"0200" + b"2000000000001000" + b"000000" + b"3f9a6b1c00112233",
    "ascii_short": b"\x01" + b"0200" + b"4000000000000000" + b"19" + b"47617390",
    "binary_0200": b"\x02" + iso87(False, "0200", [(2, bytes.fromhex("1904761739001010119123")),
                                                   (22, bytes.fromhex("0051")),
                                                   (35, bytes.fromhex("334761739001010119D2512201123456789F")),
                                                   (52, bytes.fromhex("3F9A6B1C00112233")), (128, bytes(8))]),
    "binary_odd_pad": b"\x02" + bytes.fromhex("02000000040000000000" "1051"),
    "binary_empty": b"\x02",
    "strict_ascii_0200": b"\x03" + iso87(True, "0200", [(3, b"000000"), (49, b"EUR")]),
    "features_ascii": b"\x05" + b"1CAB" + always(True, "0800", [(11, b"000001"), (44, b"2OK"),
                                                                (46, b"00003abc"),
                                                                (47, bytes.fromhex("F0F0F0F0F0F2") + b"xy")]),
    "features_binary": b"\x06" + bytes.fromhex("000123") + always(False, "0800", [(44, b"\x02OK"),
                                                                               (47, bytes.fromhex("000003") + b"abc")]),
})
def dukpt_seed(ksn, usage, aes_length, aes_ksn, aes_usage, aes_type):
    """TDES: BDK, KSN, no counter masking, usage; AES: BDK length choice, BDK,
    KSN, no masking, usage choice, key type choice (fuzz_dukpt.cpp's reader)."""
    bdk = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
    aes_bdk = bytes.fromhex("FEDCBA9876543210F1F1F1F1F1F1F1F1") * 2 + bytes(8)
    def usage_bytes(u):
        return bytes([u]) if u < 224 else b"\xff" + struct.pack("<i", u)
    return (bdk + bytes.fromhex(ksn) + b"\x00" + usage_bytes(usage) + bytes([aes_length]) + aes_bdk +
            bytes.fromhex(aes_ksn) + b"\x00" + usage_bytes(aes_usage) + bytes([aes_type]))


DUKPT = {
    # The published PIN cases of both standards.
    "annex_pin": dukpt_seed("FFFF9876543210E00001", 1, 0, "123456789012345600000001", 0, 2),
    # The most one bits an originator uses: data key, AES-256 intermediate key.
    "most_bits": dukpt_seed("FFFF9876543210EFFC00", 4, 2, "1234567890123456FFFF0000", 7, 4),
    # Refused: eleven one bits and an unknown usage; a BDK length not taken.
    "refused": dukpt_seed("FFFF9876543210E007FF", 0x1000, 250, "123456789012345600000003", 0x8001, 2),
    # The last TDES counter; AES-256 from an AES-192 BDK, seventeen one bits.
    "last": dukpt_seed("FFFF9876543210FFF800", 5, 1, "12345678901234560001FFFF", 4, 4),
}


def block_seed(kind, mode, key_len, length_word, mac, kcv):
    """One call of each: cipher (kind 0-3: TDES ECB/CBC, AES ECB/CBC), MAC
    (algorithm, padding, key length, data length) and check value (cipher,
    method, key length, out length), each with a null-pointer byte of 0."""
    key = bytes(range(1, 33))
    blocks = (length_word % 200 + 1) * (16 if kind >= 2 else 8) if length_word < 0x8000 else 0
    cipher = (bytes([kind, mode, key_len]) + struct.pack("<H", length_word) + b"\x00" + key +
              bytes(range(16)) + bytes(i * 7 & 0xFF for i in range(blocks)))
    algorithm, padding, mac_key, mac_len = mac
    mac_part = (bytes([algorithm, padding, mac_key]) + struct.pack("<H", mac_len) + b"\x00" + key +
                (b"Now is the time for all " * 130)[: mac_len if mac_len < 0x8000 else 0])
    kcv_cipher, method, kcv_key, out_len = kcv
    return cipher + mac_part + bytes([kcv_cipher, method, kcv_key, out_len, 0]) + key


BLOCK_CIPHERS = {
    # TDES ECB, 16-byte key, 3 blocks; retail MAC over 24 bytes; KCV 3 bytes.
    "tdes_ecb": block_seed(0, 1, 1, 2, (1, 0, 0, 24), (0, 0, 1, 3)),
    # TDES CBC decrypt, 24-byte key; ISO algorithm 1 padding 2, 8-byte key, empty data.
    "tdes_cbc": block_seed(1, 0, 2, 5, (0, 1, 0, 0), (0, 1, 2, 5)),
    # AES ECB, 32-byte key, 64 blocks; CMAC-AES over 1,024 bytes; AES CMAC check value.
    "aes_ecb": block_seed(2, 1, 2, 63, (3, 0, 0, 1024), (1, 1, 0, 5)),
    # AES CBC, 128 blocks; CMAC-TDES over 1,500 bytes.
    "aes_cbc": block_seed(3, 1, 0, 127, (2, 0, 2, 1500), (0, 1, 0, 1)),
    # Refusals: mode 3, key length 7, length 9; padding 4; method 1 for AES.
    "refused": block_seed(0, 0x83, 0xC7, 0x8009, (1, 0xF4, 0, 9), (1, 0, 0, 3)),
    # Length -9 for TDES; negative MAC length; check value length 6.
    "negative": block_seed(0, 1, 1, 0xC009, (0, 0, 1, 0x8005), (0, 1, 1, 6)),
}


def frames(shape, frame_bytes, maximum=0, seed=7):
    """fuzz_frame_read input: shape (kind, options, custom maximum), the
    maximum, the seed of the cuts, then the stream."""
    return bytes([shape]) + struct.pack("<H", maximum) + bytes([seed]) + frame_bytes


TPDU = bytes.fromhex("6000128034")
FIELD55 = bytes.fromhex(
    "5F2A0201245F34010182021C008407A0000000031010950580000000009A031102249B0268009C01009F0206000000"
    "0000009F03060000000000009F0607A00000000310109F0802008C9F0902008C9F100706010A039000009F1A020124"
    "9F2608423158936ED6C38F9F2701809F3303E0B0C89F34034103029F3501229F360200019F3704ACAC66E89F5800DF"
    "0100DF0200DF0400")
FRAMES = {
    "binary2_three": frames(0x00, bytes.fromhex("0003AABBCC 0000 000142")),
    "bcd2_tpdu": frames(0x05, bytes.fromhex("0007") + TPDU + b"\x01\x02" + bytes.fromhex("0005") + TPDU),
    "ascii4_counts": frames(0x0A, b"0006ab0004" + b"0005z"),
    "hex4_both": frames(0x0F, b"000c" + TPDU + b"abc" + b"0009" + TPDU, seed=200),
    "bad_digit": frames(0x0A, b"0006ab12X4"),
    "too_long": frames(0x10, bytes.fromhex("0064") + bytes(100) + bytes.fromhex("0065"), maximum=100),
    "too_short": frames(0x0C, b"0003"),
    "truncated": frames(0x00, bytes.fromhex("0010") + b"abc"),
    "field55": frames(0x00, struct.pack(">H", len(FIELD55)) + FIELD55),
}
TLV = {
    "field55": FIELD55,
    "template_70": bytes.fromhex("700E9F0206000000001000 9A03240131"),
    "padding": bytes.fromhex("00009A0324013100700700 9C0100000000 00"),
    "long_tags": bytes.fromhex("BF81810108DF81010101 9F5800 00"),
    "long_lengths": bytes.fromhex("868180") + bytes(128) + bytes.fromhex("8682010070") + bytes(255),
    "indefinite": bytes.fromhex("7080 9A0124 0000"),
    "ff_fill": bytes.fromhex("9A0124 FFFFFF"),
    "child_past_parent": bytes.fromhex("7003 9F0206 000000001000"),
}


def pin_text(digits):
    """A text of the PIN target: its length, then one byte per digit (the
    target spells byte b as the digit b mod 10)."""
    return bytes([len(digits)]) + bytes(int(d) for d in digits)


def pin_seed(fmt, to, key, to_key, block, pan, pin, flags=0, key_len=0, to_key_len=0):
    """Decoding part: formats (as indices of the target's list 0, 1, 3, 4, 2, 5),
    flags, two 32-byte keys, a 16-byte block, 8 random bytes, the key length
    choices and the PAN; then an encoding part of the same PIN and PAN."""
    index = {0: 0, 1: 1, 3: 2, 4: 3, 2: 4, 5: 5}
    pad = lambda b, n: b + bytes(n - len(b))
    decode = (bytes([index[fmt], index[to], flags]) + pad(key, 32) + pad(to_key, 32) + pad(block, 16) +
              bytes.fromhex("2F69ADDE2E9E7ACE") + bytes([key_len, to_key_len]) + pin_text(pan))
    encode = (bytes([index[to], 0]) + pad(to_key, 32) + bytes.fromhex("0123456789ABCDEF") +
              bytes([to_key_len]) + pin_text(pin) + pin_text(pan))
    return decode + encode


TDES16 = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
PIN = {
    # ANSI X9.24-3-2017 supplement: a format 4 block that decodes, translated to format 0.
    "format4_x9_24_3": pin_seed(4, 0, bytes.fromhex("AF8CB133A78F8DC2D1359F18527593FB"), TDES16,
                                bytes.fromhex("A912150391AB65A67E52883D81CE2D15"), "4111111111111111", "1234",
                                to_key_len=1),
    # ep2: an 18-digit PAN, translated to format 3.
    "format4_ep2": pin_seed(4, 3, bytes.fromhex("C1D0F8FB4958670DBA40AB1F3752EF0D"), TDES16,
                            bytes.fromhex("CC17F65586BFD0953010226C4FC5B3CA"), "432198765432109870", "1234",
                            to_key_len=1),
    # The block of 041261AAAAEDCBA9 under the two-key TDES key above, translated to format 4.
    "format0_tdes16": pin_seed(0, 4, TDES16, bytes(range(32)), bytes.fromhex("230B4C43B8BA2C5C"),
                               "5555555551234567", "123456789012", key_len=1, to_key_len=2),
    "format1_random": pin_seed(1, 1, TDES16, TDES16, bytes.fromhex("0011223344556677"), "", "98765",
                               flags=8, key_len=2, to_key_len=0),
    "format2_refused": pin_seed(2, 5, TDES16, TDES16, bytes(8), "4111111111111111", "1234"),
    "raw_texts": pin_seed(3, 4, TDES16, bytes(32), bytes(16), "4111111111111111", "1234", flags=3,
                          key_len=250, to_key_len=201),
}

# Field 55 lists for the cryptogram data of the EMV profiles: the 26 objects
# of the TLV tests (a Visa CVN 10 card), a CVN 18 transaction, an M/Chip one
# with a 10-byte IAD inside a template 77, one object missing, one cut short.
CVN18 = bytes.fromhex(
    "9F0206000000004000 9F0306000000000000 9F1A020124 95058000048000 5F2A020124 9A03191105 "
    "9C0101 9F370452BF4585 82021800 9F3602001C 9F100706011203A0B800 9F26087A788EA6B8A3E733".replace(" ", ""))
MCHIP = bytes.fromhex(
    "9F100A0110A000032200001234 9F0206000000001000 9F0306000000000000 9F1A020056 95050000000000 "
    "5F2A020978 9A03240131 9C0100 9F370411223344 82021980 9F36020042".replace(" ", ""))
EMV_DATA = {
    "field55": TLV["field55"],
    "cvn18": CVN18,
    "mchip_template": bytes([0x77, len(MCHIP)]) + MCHIP,
    "no_atc": CVN18.replace(bytes.fromhex("9F3602001C"), b""),
    "cut": CVN18[:-5],
}

def verify_text(text, kind=2):
    """A text of the verification target: its kind (0 raw, 1 hex digits, 2
    decimal digits), its length, then one byte per character."""
    hexes = "0123456789abcdefABCDEF"
    if kind == 1:
        body = bytes(hexes.index(c) for c in text)
    elif kind == 2:
        body = bytes(int(c) for c in text)
    else:
        body = text.encode("latin-1")
    return bytes([kind, len(text)]) + body


def verify_seed(key, pvk, *ops):
    return key.ljust(32, b"\0") + pvk.ljust(32, b"\0") + b"".join(ops)


def cvv_op(pan, expiry, code):
    return bytes([0, 1]) + verify_text(pan) + verify_text(expiry) + verify_text(code)


def pvv_op(pan, pvki, pin, key_len=1):
    return bytes([1, key_len, pvki + 120]) + verify_text(pan) + verify_text(pin)


def ibm_op(data, table, pin, check, key_len=1):
    return bytes([2, key_len, check]) + verify_text(data, 1) + verify_text(table) + verify_text(pin)


def pin_check_op(fmt, pan, pin, pvki, given, data, table, flags=1):
    """pan: 12 to 19 digits starting with 4 (the target's first digit)."""
    index = {0: 0, 1: 1, 3: 2, 4: 3, 2: 4}
    return (bytes([3, 1, index[fmt], flags, len(pan) - 12]) + bytes(int(c) for c in pan[1:]) +
            bytes([len(pin) - 4]) + bytes(int(c) for c in pin) + bytes([pvki]) + verify_text(given) +
            verify_text(data, 1) + verify_text(table))


VERIFY = {
    # fsou.com's CVV test data and psec's PVV and IBM 3624 rows, under the key
    # 0123456789ABCDEFFEDCBA9876543210.
    "published": verify_seed(TDES16, TDES16,
                             cvv_op("4123456789012345", "8701", "101"),
                             cvv_op("4123456789012", "8701", "101"),
                             pvv_op("4321000000001234", 1, "1234"),
                             ibm_op("1122334455667788", "1234567890123456", "1234", 4),
                             ibm_op("1223344556677811", "1234567890123456", "3675", 4)),
    "pin_checks": verify_seed(TDES16, TDES16,
                              pin_check_op(0, "4321000000001234", "1234", 1, "6629", "1122334455667788",
                                           "0123456789012345", flags=17),
                              pin_check_op(1, "4111111111111111", "123456789012", 3, "0000",
                                           "1122334455667788", "1234567890123456"),
                              pin_check_op(3, "4000001234567899", "98765", 9, "1234", "FFFFFFFFFFFFFFFF",
                                           "9999999999999999", flags=25),
                              pin_check_op(4, "4111111111111111111", "1234", 10, "12345", "00000000000000001",
                                           "0123456789012345", flags=2)),
    "refusals": verify_seed(TDES16, TDES16,
                            bytes([0, 0]) + verify_text("4123456789012345") + verify_text("870") +
                            verify_text("101"),
                            bytes([1, 250, 131]) + verify_text("4123456789012345") + verify_text("1234"),
                            bytes([2, 2, 13]) + verify_text("1234567890ABCDEX", 0) + verify_text("0123") +
                            verify_text("12345")),
}

# fuzz_msg_plan: a byte choosing the dialect (as fuzz_msg_unpack's first
# five), 16 bytes of the shape's fields (bit n - 1 for field n, high bit
# first), then each field's length byte and value, then a message to read.
def plan_seed(dialect, fields, rest=b""):
    bits = bytearray(16)
    for number, _ in fields:
        bits[(number - 1) // 8] |= 0x80 >> ((number - 1) % 8)
    out = bytes([dialect]) + bytes(bits)
    for _, value in sorted(fields):
        out += bytes([len(value)]) + value
    return out + rest


MSG_PLAN = {
    "ascii_0200": plan_seed(1, [(2, b"4761739001010119"), (3, b"000000"), (4, b"1000"), (11, b"123456"),
                                (35, b"4761739001010119=2512201123456789"), (41, b"TERM01"),
                                (52, bytes.fromhex("3F9A6B1C00112233")), (128, bytes.fromhex("0123456789ABCDEF"))]),
    "binary_0200": plan_seed(2, [(2, b"476173900101011"), (3, b"000000"), (22, b"051"), (35, b"4761=2512"),
                                 (52, bytes.fromhex("3F9A6B1C00112233"))]),
    "kvx_refused": plan_seed(0, [(2, b"4761739001010119"), (4, b"10A0"), (64, b"12345678")]),
    "ascii_read": plan_seed(1, [(3, b"000000")], b"0200" + b"2000000000000000" + b"000000"),
}


write("fuzz_msg_unpack", MSG_UNPACK)
write("fuzz_msg_plan", MSG_PLAN)
write("fuzz_strtoiso", MESSAGES)
write("fuzz_strtoiso_n", MESSAGES)
write("fuzz_field_ops", SCRIPTS)
write("fuzz_convert", CONVERT)
write("fuzz_ciphers", CIPHERS)
write("fuzz_dukpt", DUKPT)
write("fuzz_pin", PIN)
write("fuzz_verify", VERIFY)
write("fuzz_block_ciphers", BLOCK_CIPHERS)
write("fuzz_tool_hex", TOOL_HEX)
write("fuzz_tool_args", TOOL_ARGS)
write("fuzz_frame_read", FRAMES)
write("fuzz_tlv", TLV)
write("fuzz_emv_data", EMV_DATA)
