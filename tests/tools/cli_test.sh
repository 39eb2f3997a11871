#!/bin/sh
# Runs the kvx tool as a process, case by case, and compares its exit code,
# standard output and standard error with what each case expects.
#
# usage: cli_test.sh KVX TESTS_DIR GROUP [TRANSPORT_ORIGIN USER_ORIGIN GENERATOR_ORIGIN]
#   GROUP: codec, crypto, card, keys, usage or demo
#   the origins are the build's (factory or build), for the keys group
set -u
KVX=$1
DIR=$2
GROUP=$3
EXPECTED=$DIR/expected
DATA=$DIR/data
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The key settings come from the build unless a case sets them.
unset KVX_TRANSPORT_KEY KVX_USER_CIPHER_KEY KVX_GENERATOR_KEY
passed=0
failed=0

# check NAME EXIT STDOUT STDERR [ARG...]
#   STDOUT: the whole output, one line (the newline is added); '' for
#           nothing at all; @FILE for a file of EXPECTED; '*' for anything
#   STDERR: a text that standard error must contain; '' for nothing at all;
#           '*' for anything
#   Set before the call, cleared by it:
#   IN      standard input (a newline is added); empty input when unset
#   ENVS    VAR=VALUE words for the tool's environment
#   SECRET  a text that must not appear on standard error
check() {
    name=$1 want_rc=$2 want_out=$3 want_err=$4
    shift 4
    if [ -n "${IN+set}" ]; then printf '%s\n' "$IN" >"$WORK/in"; else : >"$WORK/in"; fi
    # shellcheck disable=SC2086
    env ${ENVS:-} "$KVX" "$@" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
    rc=$?
    why=""
    [ "$rc" = "$want_rc" ] || why="$why; exit code $rc, expected $want_rc"
    case $want_out in
    '*') ;;
    @*) cmp -s "$WORK/out" "$EXPECTED/${want_out#@}" || why="$why; stdout differs from ${want_out#@}" ;;
    '') if [ -s "$WORK/out" ]; then why="$why; stdout should be empty"; fi ;;
    *)
        printf '%s\n' "$want_out" >"$WORK/want"
        cmp -s "$WORK/out" "$WORK/want" || why="$why; stdout differs from: $want_out"
        ;;
    esac
    case $want_err in
    '*') ;;
    '') if [ -s "$WORK/err" ]; then why="$why; stderr should be empty"; fi ;;
    *) grep -qF -- "$want_err" "$WORK/err" || why="$why; stderr lacks: $want_err" ;;
    esac
    if [ -n "${SECRET:-}" ] && grep -qF -- "$SECRET" "$WORK/err"; then
        why="$why; stderr shows a secret"
    fi
    if [ -z "$why" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name${why}"
        echo "--- stdout"; cat "$WORK/out"
        echo "--- stderr"; cat "$WORK/err"
    fi
    unset IN ENVS SECRET
}

# roundtrip NAME HEX [DESCRIBE_OPTION...]: describe --json piped into
# pack --json - gives HEX back.
roundtrip() {
    name=$1 hex=$2
    shift 2
    "$KVX" describe --json "$@" "$hex" >"$WORK/json" 2>/dev/null
    IN=$(cat "$WORK/json")
    check "$name" 0 "$hex" '' pack --json -
}

# Messages used below.
M0200=020020200000008000000000001234565445524D30303031
# 0200 with fields 2, 35, 36, 45 and 52.
MSENS=020040000000300810001634373631373339303031303130313139214761739001010119D251200010012345678904123412345678
# kvx demo's request with its MAC in field 128 (read back as field 64).
MDEMO=02007020048020C0800116343736313733393030313031303131390000001000000123005100374761739001010119D2512201114380440000005445524D303030314D45524348414E543030303030303138343053C864DDBAE1394B
# 0110 with field 39, and field 44 holding a quote, a backslash, 0x01, 0xE9.
MESC=0110000000000210000030302020076122625C6301E9
Z999=$(printf '%0999d' 0)

group_codec() {
    # Packing: the codec's own examples.
    check pack-0200 0 "$M0200" '' pack 0=0200 3=000000 11=123456 41=TERM0001
    check pack-0800-empty 0 08000000000000000000 '' pack 0=0800
    check pack-field-order 0 "$M0200" '' pack 41=TERM0001 0=0200 11=123456 3=000000
    check pack-last-wins 0 "$M0200" '' pack 0=0200 3=999999 11=123456 41=TERM0001 3=000000
    check pack-llvar-19-digits 0 080002000000000000001912345678901234567890 '' \
        pack 0=0800 7=1234567890123456789
    check pack-128-under-bit-64 0 080000000000000000011122334455667788 '' pack 0=0800 128=1122334455667788
    check pack-sensitive 0 "$MSENS" 'field 35: character 17 is not a hexadecimal digit' \
        pack 0=0200 2=4761739001010119 35=4761739001010119=2512 36=0123456789 45=1234 52=12345678
    check pack-json-escapes 0 "$MESC" '' pack --json "$DATA/escapes.json"
    check pack-json-and-args 0 "$M0200" 'field 39: empty value; the field stays absent' pack --json "$DATA/escapes.json" 0=0200 39= 44= \
        3=000000 11=123456 41=TERM0001
    check pack-cut-warning 0 '*' 'field 11: 8 characters given; the field holds 6' \
        pack 0=0200 11=12345678
    check pack-never-packed 0 08000000000000000000 'field 70 is set but never packed' pack 0=0800 70=001
    check pack-64-and-128 0 '*' 'fields 64 and 128 are both set' \
        pack 0=0800 64=1111111111111111 128=2222222222222222
    check pack-masked-warning 0 '*' "field 2 contains '*'" pack 0=0200 2='476173******0119'
    check pack-field-1 1 '' 'field 1: refused by the library' pack 0=0200 1=x
    check pack-field-129 1 '' 'field 129: refused by the library: no such field' pack 0=0200 129=x
    check pack-field-negative 1 '' 'field -1: refused by the library: no such field' pack 0=0200 -1=x
    check pack-field-huge 1 '' 'field 99999999999: refused by the library: no such field' \
        pack 0=0200 99999999999=1
    check pack-no-room 1 '' 'field 55: refused by the library: no room (1049 bytes in use + length 999 reaches 2048)' \
        pack 0=0200 54="$Z999" 55="$Z999" 44="$(printf '%050d' 0)"
    check pack-room-to-2047 0 '*' '' pack 0=0200 54="$Z999" 55="$Z999" 44="$(printf '%049d' 0)"
    check pack-mti-letters 0 0A0B0000000000000000 '' pack 0=0a0b
    check pack-mti-not-hex 0 '*' 'field 0: character 4 is not a hexadecimal digit' pack 0=080G
    check pack-short-mti 1 '' 'field 0: the message type is 4 characters, got 3' pack 0=020
    check pack-no-mti 2 '' 'no message type' pack 3=000000
    check pack-not-a-number 2 '' "'x' is not a field number" pack 0=0200 x=1
    check pack-no-equals 2 '' 'arguments are N=VALUE' pack 0=0200 3
    IN='{"mti": "0200", "fields": {"3": 123}}'
    check pack-json-number 1 '' 'the value of field 3 must be a string' pack --json -
    IN='{"mti": "0200", "fields": {"3": "000000"}, "extra": 1}'
    check pack-json-unknown-member 1 '' 'unknown member "extra"' pack --json -
    IN='{"mti": "0200", "fields": {"3": "000000", "3": "111111"}}'
    check pack-json-duplicate 1 '' 'field 3 is given twice' pack --json -
    IN='{"mti": "0200", "fields": {"3": "000000"}} x'
    check pack-json-trailing 1 '' 'text after the object' pack --json -
    IN='{"mti": "0200", "fields": {"3": "00\x"}}'
    check pack-json-bad-escape 1 '' 'the value of field 3 must be a string' pack --json -
    check pack-json-missing-file 1 '' 'cannot open' pack --json "$WORK/none.json"

    # Describing: text, masking, JSON.
    check describe-0200 0 @describe_0200.out '' describe "$M0200"
    check describe-spaced-colons 0 @describe_0200.out '' describe "02:00 20:20:00:00:00:80:00:00 00 00 00 12 34 56 54 45 52 4d 30 30 30 31"
    check describe-unquoted-pieces 0 @describe_0200.out '' describe 0200 2020000000800000 000000 123456 5445524d30303031
    IN=$(printf '0200\n2020000000800000\r\n0000001234565445524D30303031')
    check describe-stdin 0 @describe_0200.out '' describe
    IN=$M0200
    check describe-stdin-dash 0 @describe_0200.out '' describe -
    check describe-masked 0 @describe_masked.out '' describe "$MSENS"
    check describe-unmasked 0 @describe_unmasked.out '' describe --unmask "$MSENS"
    check describe-json 0 '{"mti": "0200", "fields": {"3": "000000", "11": "123456", "41": "TERM0001"}}' '' \
        describe --json "$M0200"
    check describe-json-masked 0 '{"mti": "0200", "fields": {"2": "476173******0119", "35": "*********************", "36": "**********", "45": "****", "52": "********"}}' '' \
        describe --json "$MSENS"
    check describe-json-escapes 0 '{"mti": "0110", "fields": {"39": "00", "44": "a\"b\\c\u0001\u00E9"}}' '' \
        describe --json "$MESC"
    check describe-escapes 0 '*' '' describe "$MESC"
    grep -qF 'a"b\\c\x01\xE9' "$WORK/out" || { failed=$((failed + 1)); echo "FAIL describe-escapes: value not escaped"; }
    check describe-empty-0800 0 @describe_0800.out '' describe 08000000000000000000
    check describe-mac-as-64 0 '*' '' describe "$MDEMO"
    grep -qE '^ +64 +84 +FIXED +16 +Message authentication code +53C864DDBAE1394B$' "$WORK/out" ||
        { failed=$((failed + 1)); echo "FAIL describe-mac-as-64: field 64 line"; }
    roundtrip json-roundtrip-0200 "$M0200"
    roundtrip json-roundtrip-unmasked "$MSENS" --unmask
    roundtrip json-roundtrip-demo "$MDEMO" --unmask
    roundtrip json-roundtrip-escapes "$MESC"

    # Malformed and truncated messages: the field and the byte offset.
    check truncated-value 1 @describe_truncated.out \
        'field 11 (System trace audit number), value at byte 32: length 6 needs 3 bytes, 2 remain' \
        describe 02007020048020C08000163437363137333930303130313031313900000010000001
    check truncated-prefix 1 @describe_prefix_cut.out \
        'field 2 (Primary account number), length prefix at byte 10: it needs 1 byte, 0 remain' \
        describe 02004000000000000000
    check truncated-lllvar-prefix 1 '*' \
        'field 36 (Track 3 data), length prefix at byte 10: it needs 2 bytes, 1 remain' \
        describe 0200000000001000000000
    check truncated-json 1 '{"mti": "0200", "fields": {"3": "000000"}, "error": {"field": 11, "offset": 13, "reason": "field 11 (System trace audit number), value at byte 13: length 6 needs 3 bytes, 1 remain"}}' \
        'value at byte 13' describe --json 02002020000000800000000000FF
    "$KVX" describe --json 02002020000000800000000000FF >"$WORK/cut.json" 2>/dev/null
    check truncated-json-not-packable 1 '' 'unknown member "error"' pack --json "$WORK/cut.json"
    check short-header 1 '' 'the message is 9 bytes; its message type and bitmap need 10 (failed at byte 0)' \
        describe 020000000000000000
    check empty-message 1 '' 'the message is 0 bytes' describe ''
    # Field 32 takes 25 bytes (50 digits); 999 digits of field 34 then reach
    # the bound. After 24 bytes they still fit.
    check unpack-bound 1 '*' \
        'field 34 (Primary account number, extended), value at byte 38: length 999 after 25 bytes of values reaches the unpacking bound of 1024' \
        describe 0200 0000000140000000 50 "$(printf '12%.0s' $(seq 25))" 0999
    check unpack-bound-24-ok 0 '*' '' \
        describe 0200 0000000140000000 48 "$(printf '12%.0s' $(seq 24))" 0999 "$(printf '%01000d' 0)"
    check odd-prefix 0 '*' 'field 2: length prefix at byte 10 has a half-byte above 9; read as 1' \
        describe 0200 4000000000000000 1A 41
    check prefix-a1 0 '*' 'field 2: length prefix at byte 10 has a half-byte above 9; read as 0' \
        describe 0200 4000000000000000 A1
    check above-max 0 '*' "field 2: length 20 is above the field's maximum of 19; decoded as sent" \
        describe --unmask 0200 4000000000000000 20 3132333435363738393031323334353637383930
    check bit-1 0 '*' 'bit 1 (secondary bitmap) is set' describe 0200 C000000000000000 01 41
    check trailing-bytes 0 '*' '2 bytes after the last field (from byte 10) are not part of the message' \
        describe 08000000000000000000 ABCD
    check bad-hex-char 1 '' 'message: character 5 is not a hexadecimal digit' describe 0200x000
    check odd-hex 1 '' 'message: odd number of hexadecimal digits' describe 020
}

group_crypto() {
    K=0123456789ABCDEF
    # FIPS 113 example: "7654321 Now is the time for " under 0123456789ABCDEF.
    FIPS113=37363534333231204E6F77206973207468652074696D6520666F7220
    check mac-fips113 0 F1D30F6849312CA4 '' mac --key $K $FIPS113
    check mac-fips113-lower-spaced 0 F1D30F6849312CA4 '' mac --key 01:23:45:67:89:ab:cd:ef \
        "$(echo $FIPS113 | tr 'A-F' 'a-f' | sed 's/../& /g')"
    IN=$FIPS113
    check mac-stdin 0 F1D30F6849312CA4 '' mac --key=$K
    # XOR MAC: DES of the XOR of the zero-padded blocks (computed with OpenSSL).
    check mac-xor 0 3AB450EC8C419636 '' mac --xor --key $K $FIPS113
    # One block: both MACs are the DES encryption of the block (FIPS 81).
    check mac-one-block 0 3FA40E8A984D4815 '' mac --key $K 4E6F772069732074
    check mac-xor-one-block 0 3FA40E8A984D4815 '' mac --xor --key $K 4E6F772069732074
    check mac-256-refused 1 '' 'the MAC covers only the first (length mod 256) bytes' \
        mac --key $K "$(printf '%0512d' 0)"
    check mac-empty-refused 1 '' '0 bytes: the MAC covers only' mac --key $K ''
    # 264 bytes with --wrap: the MAC of the first 8.
    check mac-wrap 0 3FA40E8A984D4815 '' mac --wrap --key $K 4E6F772069732074"$(printf '%0512d' 0)"
    check mac-bad-key 1 '' 'the --key value must be 16 hexadecimal digits' mac --key 0123456789ABCDEZ 00
    check mac-short-key 1 '' 'the --key value must be 16 hexadecimal digits' mac --key 0123456789ABCD 00
    check mac-no-key 2 '' '--key is required' mac 00

    # FIPS 81 ECB example.
    check des-encrypt 0 3FA40E8A984D4815 '' des encrypt --key $K 4E6F772069732074
    check des-decrypt 0 4E6F772069732074 '' des decrypt --key $K 3fa40e8a984d4815
    check des-parity-ignored 0 3FA40E8A984D4815 '' des encrypt --key 0022446688AACCEE 4E6F772069732074
    check des-short-block 1 '' 'the block must be 8 bytes (16 hexadecimal digits), got 7' \
        des encrypt --key $K 4E6F7720697320
    check des-no-verb 2 '' 'say encrypt or decrypt' des --key $K
    check des-bad-verb 2 '' "say encrypt or decrypt, not 'encode'" des encode --key $K 00

    ENVS="KVX_TRANSPORT_KEY=$K"
    check transport-encrypt 0 3FA40E8A984D4815 '' transport encrypt 4E6F772069732074
    ENVS="KVX_TRANSPORT_KEY=$K"
    check transport-decrypt 0 4E6F772069732074 '' transport decrypt 3FA40E8A984D4815
    check transport-long-block 1 '' 'the block must be 8 bytes' transport encrypt 4E6F77206973207400

    # The first half of the block is DES of the key bytes (OpenSSL); the
    # second depends on the library's filler, so it is checked by unwrapping.
    check workkey-wrap 0 '*' '' workkey wrap --key $K 1122334455667788AA
    WRAPPED=$(cat "$WORK/out")
    case $WRAPPED in
    B4CC3FD9D8D95214????????????????) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)); echo "FAIL workkey-wrap: first half $WRAPPED" ;;
    esac
    check workkey-unwrap 0 1122334455667788AA '' workkey unwrap --key $K "$WRAPPED"
    check workkey-unwrap-parity 0 1122334455667788AA '' workkey unwrap --key 0123456789ABCDEE "$WRAPPED"
    check workkey-wrong-key 1 '' 'does not open under this key' workkey unwrap --key 1123456789ABCDEF "$WRAPPED"
    DAMAGED=$(echo "$WRAPPED" | sed 's/.$/0/')
    [ "$DAMAGED" = "$WRAPPED" ] && DAMAGED=$(echo "$WRAPPED" | sed 's/.$/1/')
    check workkey-damaged 1 '' 'does not open under this key' workkey unwrap --key $K "$DAMAGED"
    check workkey-short-record 1 '' 'the working-key record must be 9 bytes' workkey wrap --key $K 1122334455667788
    check workkey-no-verb 2 '' 'say wrap or unwrap' workkey --key $K
}

group_card() {
    K=0123456789ABCDEF
    PAN=4761739001010119
    # Clear blocks 0612236FFFEFEFEE (PIN 123456), 041223C6FFEFEFEE (1234) and
    # 05122366FFEFEFEE (12345) for this card, enciphered with OpenSSL.
    check pin-encode 0 59A4777EBDED5628 '' pin encode --key $K --pan $PAN --pin 123456
    check pin-encode-lower-key 0 59A4777EBDED5628 '' pin encode --key 0123456789abcdef --pan $PAN --pin 123456
    check pin-encode-check-digit 0 59A4777EBDED5628 '' pin encode --key $K --pan 9991739001010110 --pin 123456
    check pin-decode 0 123456 '' pin decode --key $K --pan $PAN 59A4777EBDED5628
    IN=59A4777EBDED5628
    check pin-decode-stdin 0 123456 '' pin decode --key $K --pan $PAN
    check pin-decode-4 0 1234 '' pin decode --key $K --pan $PAN E458D8EEC6A72D22
    check pin-decode-5 0 1234 'the block holds a 5-digit PIN; the library gives its first 4' \
        pin decode --key $K --pan $PAN 46A042B3B4F68C39
    check pin-decode-wrong-key 1 '' 'does not hold a format 0 PIN' \
        pin decode --key 1123456789ABCDEF --pan $PAN 59A4777EBDED5628
    SECRET=12345
    check pin-short-pin 1 '' 'the --pin value must be 6 digits' pin encode --key $K --pan $PAN --pin 12345
    SECRET=12345A
    check pin-letter-pin 1 '' 'the --pin value must be 6 digits' pin encode --key $K --pan $PAN --pin 12345A
    SECRET=476173900101011
    check pin-short-pan 1 '' 'the --pan value must be 16 digits' pin encode --key $K --pan 476173900101011 --pin 123456
    SECRET=0123456789ABCDE
    check pin-bad-key 1 '' 'the --key value must be 16 hexadecimal digits' \
        pin encode --key 0123456789ABCDEG --pan $PAN --pin 123456
    check pin-no-pin 2 '' '--pin is required to encode' pin encode --key $K --pan $PAN
    SECRET=918273
    check pin-decode-with-pin 2 '' 'decode takes no --pin' pin decode --key $K --pan $PAN --pin 918273 00
    check pin-no-verb 2 '' 'say encode or decode' pin --key $K --pan $PAN

    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-encrypt 0 3FA40E8A984D4815 '' userdes encrypt 'Now is t'
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-decrypt 0 'Now is t' '' userdes decrypt 3FA40E8A984D4815
    # The empty text enciphers 8 zero bytes.
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-empty 0 D5D44FF720683D0D '' userdes encrypt ''
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-decrypt-empty 0 '*' '' userdes decrypt D5D44FF720683D0D
    [ "$(od -An -c "$WORK/out" | tr -d ' ')" = '\n' ] && passed=$((passed + 1)) ||
        { failed=$((failed + 1)); echo "FAIL userdes-decrypt-empty: not one empty line"; }
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-round-trip-short 0 '*' '' userdes encrypt abc
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-decrypt-short 0 abc '' userdes decrypt "$(cat "$WORK/out")"
    SECRET=ninechars
    check userdes-too-long 1 '' 'the text is 9 bytes; the user cipher takes at most 8' userdes encrypt ninechars
    ENVS="KVX_USER_CIPHER_KEY=$K"
    check userdes-not-text 1 '' 'not a text enciphered under the user cipher key' userdes decrypt 0000000000000000
    check userdes-no-text 2 '' 'give the text to encrypt' userdes encrypt

    ENVS="KVX_GENERATOR_KEY=$K"
    check genkey 0 3FA40E8A984D4815 '' genkey 4E6F772069732074
    ENVS="KVX_GENERATOR_KEY=$K"
    check genkey-lower 0 3FA40E8A984D4815 '' genkey 4e6f772069732074
    check genkey-short 1 '' 'the input must be 8 bytes' genkey 4E6F7720
}

group_keys() {
    T=$1 U=$2 G=$3
    check keys-build-origins 0 '*' '' keys
    grep -q "^TransportKey  *$T " "$WORK/out" && grep -q "^UserCipherKey  *$U " "$WORK/out" &&
        grep -q "^GeneratorKey  *$G " "$WORK/out" && passed=$((passed + 1)) ||
        { failed=$((failed + 1)); echo "FAIL keys-build-origins"; cat "$WORK/out"; }
    # The factory keys' check values (computed with OpenSSL).
    if [ "$T$U$G" = factoryfactoryfactory ]; then
        check keys-factory 0 @keys_factory.out '' keys
    fi
    # 0123456789ABCDEF has the check value D5D44F.
    ENVS="KVX_TRANSPORT_KEY=0123456789ABCDEF KVX_USER_CIPHER_KEY=0123456789abcdef KVX_GENERATOR_KEY=0123456789ABCDEF"
    check keys-environment 0 @keys_environment.out '' keys
    SECRET=0123456789ABCDE
    ENVS="KVX_TRANSPORT_KEY=0123456789ABCDEFF"
    check keys-bad-environment 0 '*' 'KVX_TRANSPORT_KEY is not 16 hexadecimal digits' keys
    grep -q "^TransportKey  *$T " "$WORK/out" && passed=$((passed + 1)) ||
        { failed=$((failed + 1)); echo "FAIL keys-bad-environment: origin"; cat "$WORK/out"; }
    check keys-operand 2 '' 'takes no operand' keys x
}

group_usage() {
    check no-command 2 '' 'usage: kvx COMMAND' 
    check top-help 0 '*' '' --help
    grep -q '^  describe ' "$WORK/out" || { failed=$((failed + 1)); echo "FAIL top-help: no describe"; }
    check unknown-command 2 '' "kvx: unknown command 'frobnicate'" frobnicate
    for command in describe pack mac des transport workkey pin userdes genkey keys demo; do
        check "help-$command" 0 '*' '' "$command" --help
        grep -q "^usage: kvx $command" "$WORK/out" ||
            { failed=$((failed + 1)); echo "FAIL help-$command: no usage line"; }
        check "help-h-$command" 0 '*' '' "$command" -h
    done
    check unknown-option 2 '' "unknown option '--frob'" describe --frob 00
    SECRET=F00DF00D
    check unknown-option-value-hidden 2 '' "unknown option '--kye'" mac --kye=F00DF00DF00DF00D 00
    SECRET=F00DF00D
    check unknown-option-glued-value 2 '' "unknown option '--key...'" mac --keyF00DF00DF00DF00D 00
    SECRET=f00df00d
    check unknown-option-tail-hidden 2 '' "unknown option '--k...'" mac --k0f00df00df00df00d 00
    check unknown-short-option 2 '' "unknown option '-x'" describe -x 00
    check option-twice 2 '' 'option --key is given twice' mac --key 0123456789ABCDEF --key 0123456789ABCDEF 00
    check option-needs-value 2 '' 'option --key needs a value' mac --key
    check flag-takes-no-value 2 '' 'option --json takes no value' describe --json=yes 00
    check double-dash 1 '' 'message: character 1 is not a hexadecimal digit' describe -- --json
    check demo-operand 2 '' 'takes no operand' demo now
}

group_demo() {
    check demo 0 @demo.out '' demo
}

case $GROUP in
keys) group_keys "${4:-factory}" "${5:-factory}" "${6:-factory}" ;;
codec | crypto | card | usage | demo) "group_$GROUP" ;;
*) echo "unknown group $GROUP" >&2; exit 2 ;;
esac
echo "$GROUP: $passed passed, $failed failed"
[ "$failed" = 0 ]
