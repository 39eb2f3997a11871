"""Ciphers, MACs, check values, PIN blocks and DUKPT through the package,
against the known-answer tables of the C tests (tests/vectors/*.h, each row
with its published source), and their refusals."""
import pytest

import kvx
from c_tables import hexbytes, load

CIPHER = load("cipher_vectors.h")
PIN = load("pin_vectors.h")
DUKPT = load("dukpt_vectors.h")
DES = load("des_vectors.h")
DUKPT_NAMES = dict(DUKPT["_names"])


def rows(table, name):
    return pytest.mark.parametrize("row", table[name], ids=lambda r: str(r[-1]))


@rows(DES, "kDesVectors")
def test_single_des(row):
    key, plain, cipher, _ = row
    k, p, c = (v.to_bytes(8, "big") for v in (key, plain, cipher))
    assert kvx.des_encrypt(k, p) == c
    assert kvx.des_decrypt(k, c) == p


@pytest.mark.parametrize("fn, table", [(kvx.tdes_ecb, "kTdesEcbVectors"), (kvx.aes_ecb, "kAesEcbVectors"),
                                       (kvx.tdes_cbc, "kTdesCbcVectors"), (kvx.aes_cbc, "kAesCbcVectors")])
def test_block_ciphers(fn, table):
    for key, iv, plain, cipher, source in CIPHER[table]:
        extra = {"iv": hexbytes(iv)} if iv else {}
        assert fn(kvx.Mode.ENCRYPT, key=hexbytes(key), data=hexbytes(plain), **extra) == hexbytes(cipher), source
        assert fn(kvx.Mode.DECRYPT, key=hexbytes(key), data=hexbytes(cipher), **extra) == hexbytes(plain), source


@pytest.mark.parametrize("algorithm, table", [(kvx.MacAlgorithm.ISO9797_1, "kIso9797Alg1Vectors"),
                                              (kvx.MacAlgorithm.ISO9797_3, "kIso9797Alg3Vectors"),
                                              (kvx.MacAlgorithm.CMAC_TDES, "kCmacTdesVectors"),
                                              (kvx.MacAlgorithm.CMAC_AES, "kCmacAesVectors")])
def test_macs(algorithm, table):
    for key, padding, data, want, source in CIPHER[table]:
        want_b = hexbytes(want)
        got = kvx.mac(algorithm, key=hexbytes(key), data=hexbytes(data), padding=padding, length=len(want_b))
        assert got == want_b, source
        if algorithm == kvx.MacAlgorithm.ISO9797_1 and padding == 1 and len(hexbytes(key)) == 8:
            assert kvx.mul_des_mac(hexbytes(key), hexbytes(data))[:len(want_b)] == want_b, source


def test_check_values():
    for cipher, method, key, value, source in CIPHER["kKcvVectors"]:
        v = hexbytes(value)
        assert kvx.kcv(hexbytes(key), cipher=cipher, method=method, length=len(v)) == v, source
    # The CMAC method is the CMAC of the zero block, which kvx.mac gives too.
    key = hexbytes("2b7e151628aed2a6abf7158809cf4f3c")
    assert kvx.kcv(key, cipher=kvx.Cipher.AES, method=kvx.KcvMethod.CMAC, length=5) == \
        kvx.mac(kvx.MacAlgorithm.CMAC_AES, key=key, data=bytes(16))[:5]


@pytest.mark.parametrize("call, code, error", [
    (lambda: kvx.tdes_ecb(kvx.Mode.ENCRYPT, key=bytes(15), data=bytes(8)), kvx.Err.KEY_LENGTH, kvx.ArgumentError),
    (lambda: kvx.aes_ecb(kvx.Mode.ENCRYPT, key=bytes(16), data=bytes(15)), kvx.Err.LENGTH, kvx.ArgumentError),
    (lambda: kvx.tdes_ecb(7, key=bytes(16), data=bytes(8)), kvx.Err.MODE, kvx.ArgumentError),
    (lambda: kvx.mac(9, key=bytes(16), data=b""), kvx.Err.ALGORITHM, kvx.CipherError),
    (lambda: kvx.mac(kvx.MacAlgorithm.CMAC_AES, key=bytes(16), data=b"", padding=1), kvx.Err.PADDING,
     kvx.CipherError),
    (lambda: kvx.kcv(bytes(16), method=7), kvx.Err.KCV_METHOD, kvx.CipherError),
    (lambda: kvx.kcv(bytes(16), length=4), kvx.Err.OUT_LENGTH, kvx.CipherError),
])
def test_cipher_refusals(call, code, error):
    with pytest.raises(error) as e:
        call()
    assert e.value.code == code
    assert e.value.text == kvx._lib.strerror(code)


WIDE = 2**32 + 1  # ctypes would pass 1


@pytest.mark.parametrize("call, code", [
    (lambda: kvx.tdes_ecb(WIDE, key=bytes(16), data=bytes(8)), kvx.Err.MODE),
    (lambda: kvx.tdes_cbc(WIDE, key=bytes(16), iv=bytes(8), data=bytes(8)), kvx.Err.MODE),
    (lambda: kvx.aes_ecb(-2**32 + 2, key=bytes(16), data=bytes(16)), kvx.Err.MODE),
    (lambda: kvx.aes_cbc(WIDE, key=bytes(16), iv=bytes(16), data=bytes(16)), kvx.Err.MODE),
    (lambda: kvx.mac(2**32 + 6, key=bytes(16), data=b""), kvx.Err.ALGORITHM),
    (lambda: kvx.mac(kvx.MacAlgorithm.CMAC_AES, key=bytes(16), data=b"", padding=2**32), kvx.Err.PADDING),
    (lambda: kvx.kcv(bytes(16), cipher=WIDE), kvx.Err.CIPHER),
    (lambda: kvx.kcv(bytes(16), method=WIDE), kvx.Err.KCV_METHOD),
    (lambda: kvx.kcv(bytes(16), length=2**32 + 3), kvx.Err.OUT_LENGTH),
    (lambda: kvx.pin_encrypt(2**32, pin="1234", pan="4761739001010119", key=bytes(16)), kvx.Err.PIN_FORMAT),
    (lambda: kvx.pin_decrypt(2**32, block=bytes(8), pan="4761739001010119", key=bytes(16)), kvx.Err.PIN_FORMAT),
    (lambda: kvx.pin_translate(0, 2**32, block=bytes(8), from_key=bytes(16), to_key=bytes(16),
                               pan="4761739001010119"), kvx.Err.PIN_FORMAT),
    (lambda: kvx.dukpt_key(bdk=bytes(16), ksn=bytes(10), usage=2**32 + 1), kvx.Err.KEY_USAGE),
    (lambda: kvx.dukpt_aes_key(bdk=bytes(16), ksn=bytes(12), usage=2**32 + 0x1000, key_type=kvx.KeyType.AES128),
     kvx.Err.KEY_USAGE),
    (lambda: kvx.dukpt_aes_key(bdk=bytes(16), ksn=bytes(12), usage=kvx.AesDukptUsage.PIN_ENCRYPTION,
                               key_type=2**32 + 2), kvx.Err.KEY_TYPE),
])
def test_int_arguments_outside_int32_are_refused_not_cut(call, code):
    # Each value's low 32 bits are a valid one: the call must not run on them.
    with pytest.raises(kvx.KvxError) as e:
        call()
    assert e.value.code == code and type(e.value) is kvx.errors.error_class(code)


def _clear_block_key():
    # A single-DES key whose block is the clear field: the C tests encipher
    # the clear field themselves; here the block is made by the package's
    # own DES and then decoded by the PIN functions.
    return hexbytes("0123456789ABCDEF")


@rows(PIN, "kClearPinVectors")
def test_pin_blocks_formats_0_1_3(row):
    fmt, pin, pan, random, clear, source = row
    key = _clear_block_key()
    rnd = hexbytes(random) if random else None
    if fmt == 3 and rnd is not None:
        # The table gives the fill halves with 5 standing for F: as random bytes, A + v mod 6.
        rnd = bytes([0x55] * 8)
    block = kvx.pin_encrypt(fmt, pin=pin, pan=pan, key=key, random=rnd)
    assert kvx.des_decrypt(key, block) == hexbytes(clear), source
    assert kvx.pin_decrypt(fmt, block=block, pan=pan, key=key) == pin


@rows(PIN, "kFormat4Vectors")
def test_pin_blocks_format_4(row):
    key, pin, pan, random, block, source = row
    got = kvx.pin_encrypt(kvx.PinFormat.FORMAT_4, pin=pin, pan=pan, key=hexbytes(key), random=hexbytes(random))
    assert got == hexbytes(block), source
    assert kvx.pin_decrypt(kvx.PinFormat.FORMAT_4, block=got, pan=pan, key=hexbytes(key)) == pin


@rows(PIN, "kBadPinVectors")
def test_bad_pin_blocks(row):
    fmt, key, data, pan, error, source = row
    code = getattr(kvx.Err, error[len("KVX_ERR_"):])
    if key is None:
        # As the C test: the plain-text field enciphered here, under the zero PAN.
        if fmt == 4:
            k = bytes(16)
            inner = kvx.aes_ecb(kvx.Mode.ENCRYPT, key=k, data=hexbytes(data))
            pan_field = bytes.fromhex("4" + pan + "0" * (31 - len(pan)))
            block = kvx.aes_ecb(kvx.Mode.ENCRYPT, key=k, data=bytes(a ^ b for a, b in zip(inner, pan_field)))
        else:
            k = _clear_block_key()
            block = kvx.des_encrypt(k, hexbytes(data))
    else:
        k, block = hexbytes(key), hexbytes(data)
    with pytest.raises(kvx.PinError) as e:
        kvx.pin_decrypt(fmt, block=block, pan=pan, key=k)
    assert e.value.code == code, source


def test_pin_translate_agrees_with_decrypt_then_encrypt():
    tdes, aes = hexbytes("0123456789ABCDEFFEDCBA9876543210"), hexbytes("2B7E151628AED2A6ABF7158809CF4F3C")
    pan, rnd = "4761739001010119", bytes(range(8))
    b0 = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin="98765", pan=pan, key=tdes)
    b4 = kvx.pin_translate(kvx.PinFormat.FORMAT_0, kvx.PinFormat.FORMAT_4, block=b0, from_key=tdes, to_key=aes,
                           pan=pan, random=rnd)
    assert b4 == kvx.pin_encrypt(kvx.PinFormat.FORMAT_4, pin="98765", pan=pan, key=aes, random=rnd)
    with pytest.raises(kvx.PinError) as e:
        kvx.pin_translate(kvx.PinFormat.FORMAT_4, kvx.PinFormat.FORMAT_0, block=b4, from_key=tdes + bytes(16),
                          to_key=tdes, pan=pan)
    assert e.value.code < 0


@pytest.mark.parametrize("call, code", [
    (lambda: kvx.pin_encrypt(2, pin="1234", pan="4111111111111111", key=bytes(16)), kvx.Err.PIN_FORMAT),
    (lambda: kvx.pin_encrypt(0, pin="12a4", pan="4111111111111111", key=bytes(16)), kvx.Err.PIN),
    (lambda: kvx.pin_encrypt(0, pin="1234", pan="41111", key=bytes(16)), kvx.Err.PAN),
    (lambda: kvx.pin_encrypt(0, pin="1234", pan=None, key=bytes(16)), kvx.Err.NULL),
    (lambda: kvx.pin_encrypt(1, pin="1234", key=bytes(16), random=bytes(7)), kvx.Err.RANDOM_LENGTH),
    (lambda: kvx.pin_encrypt(4, pin="1234", pan="4111111111111111", key=bytes(8)), kvx.Err.KEY_LENGTH),
])
def test_pin_refusals(call, code):
    with pytest.raises(kvx.KvxError) as e:
        call()
    assert e.value.code == code


@rows(DUKPT, "kTdesPinVectors")
def test_tdes_dukpt(row):
    ksn, pin_key, pin_block, source = row
    bdk, pan, pin = (hexbytes(DUKPT_NAMES["kTdesBdk"]), DUKPT_NAMES["kTdesPan"], DUKPT_NAMES["kTdesPin"])
    k = kvx.dukpt_key(bdk=bdk, ksn=hexbytes(ksn), usage=kvx.DukptUsage.PIN)
    assert k == hexbytes(pin_key), source
    ipek = kvx.dukpt_ipek(bdk=bdk, ksn=hexbytes(ksn))
    assert ipek == hexbytes(DUKPT_NAMES["kTdesIpek"])
    assert kvx.dukpt_key(ipek=ipek, ksn=hexbytes(ksn), usage=kvx.DukptUsage.PIN) == k
    # The host's side: the PIN of the block under the transaction's PIN key.
    assert kvx.pin_decrypt(kvx.PinFormat.FORMAT_0, block=hexbytes(pin_block), pan=pan, key=k) == pin


def test_tdes_dukpt_mac_and_data_keys():
    bdk = hexbytes(DUKPT_NAMES["kTdesBdk"])
    message = DUKPT_NAMES["kTdesMessage"].encode().ljust(24, b"\0")
    for ksn, key, mac_req, mac_resp, data_req, data_resp, source in DUKPT["kTdesMessageVectors"]:
        k = hexbytes(ksn)
        assert kvx.dukpt_key(bdk=bdk, ksn=k) == hexbytes(key), source
        for usage, want in ((kvx.DukptUsage.MAC_REQUEST, mac_req), (kvx.DukptUsage.MAC_RESPONSE, mac_resp)):
            mk = kvx.dukpt_key(bdk=bdk, ksn=k, usage=usage)
            got = kvx.mac(kvx.MacAlgorithm.ISO9797_3, key=mk, data=DUKPT_NAMES["kTdesMessage"].encode(),
                          padding=kvx.Padding.METHOD_1)
            assert got == hexbytes(want), source
        for usage, want in ((kvx.DukptUsage.DATA_REQUEST, data_req), (kvx.DukptUsage.DATA_RESPONSE, data_resp)):
            dk = kvx.dukpt_key(bdk=bdk, ksn=k, usage=usage)
            assert kvx.tdes_cbc(kvx.Mode.ENCRYPT, key=dk, iv=bytes(8), data=message) == hexbytes(want), source


def test_dukpt_ksn_and_refusals():
    assert kvx.dukpt_next_ksn(hexbytes("FFFF9876543210E00001")) == hexbytes("FFFF9876543210E00002")
    with pytest.raises(kvx.DukptError) as e:
        kvx.dukpt_next_ksn(hexbytes("FFFF9876543210FFF800"))
    assert e.value.code == kvx.Err.KSN_EXHAUSTED
    with pytest.raises(kvx.DukptError) as e:
        kvx.dukpt_key(bdk=bytes(16), ksn=hexbytes("FFFF9876543210E007FF"))
    assert e.value.code == kvx.Err.KSN
    with pytest.raises(kvx.DukptError) as e:
        kvx.dukpt_key(bdk=bytes(16), ksn=bytes(10), usage=9)
    assert e.value.code == kvx.Err.KEY_USAGE
    with pytest.raises(kvx.ArgumentError):
        kvx.dukpt_key(bdk=bytes(15), ksn=bytes(10))


def test_aes_dukpt():
    key_id = hexbytes(DUKPT_NAMES["kAesInitialKeyId"])
    for bdk, initial, source in DUKPT["kAesInitialKeyVectors"]:
        assert kvx.dukpt_aes_initial_key(bdk=hexbytes(bdk), initial_key_id=key_id) == hexbytes(initial), source
    for bdk, counter, usage, key_type, key, source in DUKPT["kAesKeyVectors"]:
        ksn = key_id + counter.to_bytes(4, "big")
        got = kvx.dukpt_aes_key(bdk=hexbytes(bdk), ksn=ksn, usage=usage, key_type=key_type)
        assert got == hexbytes(key), f"{source}, counter {counter}, usage {usage:#x}"
    with pytest.raises(kvx.DukptError) as e:
        kvx.dukpt_aes_key(bdk=bytes(16), ksn=bytes(12), usage=kvx.AesDukptUsage.PIN_ENCRYPTION,
                          key_type=kvx.KeyType.AES256)
    assert e.value.code == kvx.Err.KEY_STRENGTH


def test_original_interface():
    # The original format 0 cipher against ISO 9564-1 format 0 written here with single DES.
    key, pan, pin = "0123456789ABCDEF", "4761739001010119", "123456"
    field = bytes.fromhex("06" + pin + "FFFFFFFF")
    pan_field = bytes.fromhex("0000" + pan[3:15])
    want = kvx.des_encrypt(bytes.fromhex(key), bytes(a ^ b for a, b in zip(field, pan_field)))
    assert kvx.card_des_encrypt(pan=pan, key=key, pin=pin) == want
    assert kvx.card_des_decrypt(pan=pan, key=key, block=want) == pin
    assert kvx.transport_decrypt(kvx.transport_encrypt(b"\x01" * 8)) == b"\x01" * 8
    assert kvx.work_key_unwrap(bytes(8), kvx.work_key_wrap(bytes(8), b"K" * 9)) == b"K" * 9
    assert kvx.user_des(kvx.Mode.DECRYPT, kvx.user_des(kvx.Mode.ENCRYPT, b"abc")) == b"abc" + bytes(5)
    with pytest.raises(kvx.ArgumentError):
        kvx.card_des_encrypt(pan=pan, key=key, pin="1234")
    assert kvx.field_format(4).length_kind == 0
    with pytest.raises(kvx.MessageError):
        kvx.field_format(129)
