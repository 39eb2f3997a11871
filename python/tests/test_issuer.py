"""EMV cryptograms and card and PIN verification through the package,
against the tables of the C tests (tests/vectors/emv_vectors.h,
verify_vectors.h) and their published sources."""
import pytest

import kvx
from c_tables import hexbytes, load

EMV = load("emv_vectors.h")
VERIFY = load("verify_vectors.h")
IMK = hexbytes(dict(EMV["_names"])["kEmvImk"])


def test_master_keys_and_arpc_under_them():
    for option, pan, psn, kcv_value, key, source in EMV["kEmvMasterKeyVectors"]:
        mk = kvx.emv_master_key(option, imk=IMK, pan=pan, psn=psn)
        if kcv_value:
            assert kvx.kcv(mk, length=2) == hexbytes(kcv_value), source
        if key:
            assert mk == hexbytes(key), source
    for pan, psn, arqc, arc, arpc, source in EMV["kEmvArpcUnderMasterKeyVectors"]:
        mk = kvx.emv_master_key(kvx.EmvOption.A, imk=IMK, pan=pan, psn=psn)
        got = kvx.emv_arpc(kvx.ArpcMethod.METHOD_1, key=mk, arqc=hexbytes(arqc), response=hexbytes(arc))
        assert got == hexbytes(arpc), source


def test_transactions():
    for row in EMV["kEmvTransactionVectors"]:
        (profile, option, pan, psn, session, atc, un, session_kcv, padding, fields, data, arqc, arpc_method,
         response, proprietary, arpc, source) = row
        mk = kvx.emv_master_key(option, imk=IMK, pan=pan, psn=psn)
        key = mk
        if session:
            extra = {"unpredictable": hexbytes(un)} if session == kvx.EmvSession.MASTERCARD else {}
            key = kvx.emv_session_key(session, mk=mk, atc=hexbytes(atc), **extra)
            assert kvx.kcv(key, length=2) == hexbytes(session_kcv), source
        if profile:
            assert kvx.emv_cryptogram_data(profile, hexbytes(fields)) == hexbytes(data), source
        assert kvx.emv_cryptogram(key=key, data=hexbytes(data), padding=padding) == hexbytes(arqc), source
        assert kvx.emv_arqc_check(key=key, data=hexbytes(data), arqc=hexbytes(arqc), padding=padding)
        changed = hexbytes(data)[:-1] + bytes([hexbytes(data)[-1] ^ 1])
        assert not kvx.emv_arqc_check(key=key, data=changed, arqc=hexbytes(arqc), padding=padding)
        got = kvx.emv_arpc(arpc_method, key=key, arqc=hexbytes(arqc), response=hexbytes(response),
                           proprietary=hexbytes(proprietary))
        assert got == hexbytes(arpc), source


def test_emv_refusals():
    with pytest.raises(kvx.EmvError) as e:
        kvx.emv_master_key(9, imk=IMK, pan="1234567890123456")
    assert e.value.code == kvx.Err.EMV_OPTION
    with pytest.raises(kvx.EmvError) as e:
        kvx.emv_cryptogram_data(kvx.EmvProfile.VISA_CVN18, bytes.fromhex("9F0206000000004000"))
    assert e.value.code == kvx.Err.EMV_TAG and "tag 9F03" in str(e.value)


@pytest.mark.parametrize("row", VERIFY["kCvvVectors"], ids=lambda r: r[-1])
def test_cvv(row):
    cvk, pan, expiry, service, value, source = row
    assert kvx.cvv(cvk=hexbytes(cvk), pan=pan, expiry=expiry, service_code=service) == value, source


@pytest.mark.parametrize("row", VERIFY["kPvvVectors"], ids=lambda r: r[-1])
def test_pvv_and_its_pin_check(row):
    pvk, pan, pvki, pin, value, source = row
    assert kvx.pvv(pvk=hexbytes(pvk), pan=pan, pvki=pvki, pin=pin) == value, source
    key = bytes(range(16))
    block = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=pin, pan=pan, key=key)
    args = dict(block=block, pan=pan, key=key, pvk=hexbytes(pvk), pvki=pvki)
    assert kvx.pin_verify_pvv(kvx.PinFormat.FORMAT_0, pvv=value, **args)
    assert not kvx.pin_verify_pvv(kvx.PinFormat.FORMAT_0, pvv="%04d" % ((int(value) + 1) % 10000), **args)


@pytest.mark.parametrize("row", VERIFY["kIbm3624Vectors"], ids=lambda r: r[-1])
def test_ibm3624(row):
    pvk, data, table, pin, offset, source = row
    common = dict(pvk=hexbytes(pvk), validation_data=data, decimalization=table)
    assert kvx.ibm3624_offset(pin=pin, check_length=len(offset), **common) == offset, source
    if len(offset) == len(pin):
        assert kvx.ibm3624_pin(offset=offset, **common) == pin, source
    key = bytes(range(16))
    pan = "1122334455667788"
    block = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin=pin, pan=pan, key=key)
    assert kvx.pin_verify_ibm3624(kvx.PinFormat.FORMAT_0, block=block, pan=pan, key=key, offset=offset, **common)


def test_verify_refusals():
    with pytest.raises(kvx.VerifyError) as e:
        kvx.cvv(cvk=bytes(16), pan="4123456789012", expiry="87A1", service_code="101")
    assert e.value.code == kvx.Err.EXPIRY
    with pytest.raises(kvx.VerifyError) as e:
        kvx.pvv(pvk=bytes(16), pan="1122334455667788", pvki=10, pin="1234")
    assert e.value.code == kvx.Err.PVKI
    with pytest.raises(kvx.PinError):
        kvx.pin_verify_pvv(kvx.PinFormat.FORMAT_0, block=bytes(8), pan="1122334455667788", key=bytes(16),
                           pvk=bytes(16), pvki=1, pvv="1234")


W = 2**32  # ctypes would pass the low 32 bits: W + 1 would be 1


@pytest.mark.parametrize("call, code", [
    (lambda: kvx.emv_master_key(W + 1, imk=IMK, pan="1234567890123456"), kvx.Err.EMV_OPTION),
    (lambda: kvx.emv_session_key(W + 1, mk=bytes(16), atc=bytes(2), unpredictable=bytes(4)), kvx.Err.EMV_METHOD),
    (lambda: kvx.emv_cryptogram(key=bytes(16), data=bytes(8), padding=W + 2), kvx.Err.PADDING),
    (lambda: kvx.emv_arqc_check(key=bytes(16), data=bytes(8), arqc=bytes(8), padding=W + 2), kvx.Err.PADDING),
    (lambda: kvx.emv_arpc(W + 1, key=bytes(16), arqc=bytes(8), response=bytes(2)), kvx.Err.EMV_METHOD),
    (lambda: kvx.emv_profile(W + 1), kvx.Err.EMV_PROFILE),
    (lambda: kvx.emv_cryptogram_data(W + 1, b""), kvx.Err.EMV_PROFILE),
    (lambda: kvx.pvv(pvk=bytes(16), pan="1122334455667788", pvki=W + 1, pin="1234"), kvx.Err.PVKI),
    (lambda: kvx.pin_verify_pvv(W, block=bytes(8), pan="1122334455667788", key=bytes(16), pvk=bytes(16),
                                pvki=1, pvv="1234"), kvx.Err.PIN_FORMAT),
    (lambda: kvx.pin_verify_pvv(0, block=bytes(8), pan="1122334455667788", key=bytes(16), pvk=bytes(16),
                                pvki=W + 1, pvv="1234"), kvx.Err.PVKI),
    (lambda: kvx.pin_verify_ibm3624(W, block=bytes(8), pan="1122334455667788", key=bytes(16), pvk=bytes(16),
                                    validation_data="1122334455667788", offset="1234"), kvx.Err.PIN_FORMAT),
    (lambda: kvx.FrameFormat(W + 1), kvx.Err.FRAME_FORMAT),
])
def test_int_arguments_outside_int32_are_refused_not_cut(call, code):
    with pytest.raises(kvx.KvxError) as e:
        call()
    assert e.value.code == code and type(e.value) is kvx.errors.error_class(code)
