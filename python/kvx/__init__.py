"""kvx: ISO 8583 messages and payment cryptography, over libkvx.so.

>>> import kvx
>>> m = kvx.Message("iso87ascii", {0: "0800", 70: "301"})
>>> kvx.Message.unpack("iso87ascii", m.pack())[0][70]
'301'
"""
from ._lib import VERSION_MAJOR, LibraryError, check_header
from ._lib import lib as _cdll
from .constants import (AesDukptUsage, ArpcMethod, BitmapKind, Cipher, DialectProblem, DukptUsage, EmvOption,
                        EmvProfile, EmvSession, Encoding, Err, FieldClass, FrameHeader, FrameOption, KcvMethod,
                        KeyType, Layout, LengthKind, MacAlgorithm, Mode, Pad, Padding, PinFormat, UnpackStatus,
                        UnpackWarning)
from .crypto import (aes_cbc, aes_ecb, des_decrypt, des_encrypt, dukpt_aes_initial_key, dukpt_aes_key,
                     dukpt_ipek, dukpt_key, dukpt_next_ksn, gen_mac, kcv, mac, mul_des_mac, pin_decrypt,
                     pin_encrypt, pin_translate, tdes_cbc, tdes_ecb)
from .errors import (ArgumentError, CipherError, DukptError, EmvError, FrameError, KeyBlockError, KvxError,
                     MessageError, PinError, SubfieldError, TlvError, UnpackError, VerifyError)
from .issuer import (DECIMALIZATION_DEFAULT, SERVICE_CODE_CVV2, SERVICE_CODE_ICVV, EmvProfileInfo, cvv, emv_arpc,
                     emv_arqc_check, emv_cryptogram, emv_cryptogram_data, emv_cvc3, emv_master_key, emv_profile,
                     emv_session_key, ibm3624_offset, ibm3624_pin, pin_verify_ibm3624, pin_verify_pvv, pvv)
from .keyblock import Tr31Header, key_parity_check, key_parity_set, tr31_header, tr31_unwrap, tr31_wrap
from .legacy import (RecordFieldFormat, card_des_decrypt, card_des_encrypt, field_format, generate_working_key,
                     transport_decrypt, transport_encrypt, user_des, work_key_unwrap, work_key_wrap)
from .message import PATHS_MAX, Dialect, FieldFormat, Message, Record, UnpackReport
from .plan import PLAN_FIELDS, MessagePlan, PathSet
from .wire import Frame, FrameFormat, FrameReader, Tlv, tpdu_reply, write_frame
from . import wire as tlv  # kvx.tlv.find, kvx.tlv.parse, kvx.tlv.iterate

__version__ = "2.0.0"


def library_version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH".

    >>> library_version().split(".")[0]
    '2'
    """
    return _cdll.kvx_version().decode("ascii")


def library_path() -> str:
    """The path the library was loaded from.

    >>> library_path().endswith(".so") or ".so." in library_path()
    True
    """
    return _cdll.kvx_path  # type: ignore[no-any-return]


def settings_status() -> int:
    """kvx_settings_status: the settings the environment gave a refused value.

    >>> settings_status() & ~7
    0
    """
    return int(_cdll.kvx_settings_status())
