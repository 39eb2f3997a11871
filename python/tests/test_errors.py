"""Errors: the area subclasses and their codes, and no secret in any
exception's text."""
import pytest

import kvx
from kvx.errors import error_class

KEY = bytes.fromhex("A1B2C3D4E5F60718293A4B5C6D7E8F90")
PAN = "4761739001010119"
PIN = "97531"


def secret_forms():
    forms = {PAN, PIN, PAN[:12], PAN[3:15]}
    for k in (KEY, KEY[:8], KEY[8:]):
        forms |= {k.hex(), k.hex().upper(), repr(k), str(list(k))}
    return forms


def failing_calls():
    block0 = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=PIN, pan=PAN, key=KEY)
    wrong = bytes(16)
    yield lambda: kvx.pin_decrypt(kvx.PinFormat.FORMAT_0, block=block0, pan=PAN, key=wrong)
    yield lambda: kvx.pin_decrypt(kvx.PinFormat.FORMAT_4, block=block0 * 2, pan=PAN, key=KEY)
    yield lambda: kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=PIN + "x", pan=PAN, key=KEY)
    yield lambda: kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=PIN, pan=PAN + "0000", key=KEY)
    yield lambda: kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=PIN, pan=PAN, key=KEY[:15])
    yield lambda: kvx.pin_translate(kvx.PinFormat.FORMAT_0, kvx.PinFormat.FORMAT_4, block=block0, from_key=KEY,
                                    to_key=KEY[:15], pan=PAN)
    yield lambda: kvx.tdes_ecb(kvx.Mode.ENCRYPT, key=KEY + b"\x01", data=KEY)
    yield lambda: kvx.aes_ecb(kvx.Mode.DECRYPT, key=KEY, data=KEY[:15])
    yield lambda: kvx.mac(kvx.MacAlgorithm.CMAC_AES, key=KEY[:15], data=KEY)
    yield lambda: kvx.kcv(KEY, length=9)
    yield lambda: kvx.dukpt_key(bdk=KEY, ksn=KEY[:9])
    yield lambda: kvx.dukpt_key(bdk=KEY, ksn=bytes.fromhex("FFFF9876543210E007FF"))
    yield lambda: kvx.dukpt_aes_key(bdk=KEY[:15], ksn=bytes(12), usage=kvx.AesDukptUsage.PIN_ENCRYPTION,
                                    key_type=kvx.KeyType.AES128)
    yield lambda: kvx.cvv(cvk=KEY, pan=PAN, expiry="25X1", service_code="101")
    yield lambda: kvx.pvv(pvk=KEY, pan=PAN, pvki=11, pin=PIN)
    yield lambda: kvx.pin_verify_pvv(kvx.PinFormat.FORMAT_0, block=block0, pan=PAN, key=wrong, pvk=KEY, pvki=1,
                                     pvv="1234")
    yield lambda: kvx.ibm3624_offset(pvk=KEY, validation_data=PAN, pin=PIN + "x")
    yield lambda: kvx.emv_master_key(kvx.EmvOption.A, imk=KEY[:15], pan=PAN)
    yield lambda: kvx.emv_cryptogram(key=KEY, data=KEY, padding=3)
    m = kvx.Message("iso87ascii", {0: "0200", 2: PAN, 52: KEY[:8]})

    def set_bad():
        m[2] = PAN + "A"

    def update_bad():
        m.update({35: PAN + "=25X2", 52: KEY[:7]})
    yield set_bad
    yield update_bad
    yield lambda: kvx.Message.unpack("iso87ascii", m.pack()[:-4])
    yield lambda: kvx.Message.from_json("iso87ascii", m.to_json(mask=True))
    yield lambda: kvx.Message.from_json("iso87ascii", '{"fields": {"52": "%sZZ"}}' % KEY[:8].hex())
    plan = kvx.MessagePlan("iso87ascii", "0200", [2, 52])
    yield lambda: plan.pack([PAN + "A", KEY[:8]])
    yield lambda: plan.pack([PAN, KEY[:7]])
    yield lambda: plan.unpack(m.pack()[:-4])
    yield lambda: plan.unpack(kvx.Message("iso87ascii", {0: "0200", 2: PAN, 52: KEY[:8], 3: PIN + "0"}).pack())


def test_no_exception_text_carries_a_secret():
    forms = secret_forms()
    calls = list(failing_calls())
    for call in calls:
        with pytest.raises(kvx.KvxError) as e:
            call()
        texts = [str(e.value), repr(e.value), e.value.text, e.value.where, str(e.value.args)]
        for text in texts:
            for secret in forms:
                assert secret not in text, (text, secret)


def test_area_classes():
    cases = {kvx.Err.NULL: kvx.ArgumentError, kvx.Err.PADDING: kvx.CipherError, kvx.Err.PIN_FILL: kvx.PinError,
             kvx.Err.KSN: kvx.DukptError, kvx.Err.UNPACK: kvx.MessageError, kvx.Err.FRAME_TPDU: kvx.FrameError,
             kvx.Err.TLV_TAG: kvx.TlvError, -95: kvx.EmvError, -101: kvx.VerifyError, -115: kvx.KeyBlockError,
             -131: kvx.SubfieldError, -300: kvx.KvxError}
    for code, cls in cases.items():
        assert error_class(code) is cls
        assert issubclass(cls, kvx.KvxError)
    # Every code of the enum has the library's own text.
    for code in kvx.Err:
        assert kvx.KvxError(code).text == kvx._lib.strerror(code) != "unknown error"
