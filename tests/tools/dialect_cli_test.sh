#!/bin/sh
# kvx dialect, and describe and pack with --dialect, run as processes: the
# built-ins written as JSON and read back, every refusal of a dialect file
# naming the field and the problem, messages packed byte for byte as the
# 1987 field table gives them (the same messages as the library's tests),
# describe's JSON packing back to the same bytes, and a network's own file.
#
# usage: dialect_cli_test.sh KVX TESTS_DIR
set -u
. "$2/cli_check.sh"

# ---- the built-ins as JSON -------------------------------------------------------
check list 0 '*' '' dialect list
[ "$(cat "$WORK/out")" = "$(printf 'kvx\niso87ascii\niso87binary\niso87ascii-strict\niso87binary-strict')" ] ||
    fails "list: not the five built-ins"
for builtin in kvx iso87ascii iso87binary iso87ascii-strict iso87binary-strict; do
    check "show-$builtin" 0 '*' '' dialect show $builtin
    cp "$WORK/out" "$WORK/$builtin.json"
    python3 -m json.tool "$WORK/$builtin.json" >/dev/null 2>&1 || fails "show-$builtin: not JSON"
    check "check-$builtin" 0 '*' '' dialect check "$WORK/$builtin.json"
    grep -q '^ok: [0-9]* fields$' "$WORK/out" || fails "check-$builtin: no ok line"
    check "show-file-$builtin" 0 '*' '' dialect show "$WORK/$builtin.json"
    cmp -s "$WORK/out" "$WORK/$builtin.json" || fails "show-file-$builtin: the file does not read back as itself"
done
check check-mynet 0 'ok: 127 fields' '' dialect check "$DATA/dialect_mynet.json"
check notes-binary 0 '*' '' dialect notes iso87binary
grep -q '^field 55: b \.\.\.255 raw bytes' "$WORK/out" || fails "notes-binary: no line for field 55"
check notes-strict 0 '' '' dialect notes iso87binary-strict
check notes-none 1 '' 'no built-in dialect has that name' dialect notes mynet

# ---- dialect files refused, naming the field and the problem ---------------------
# edit NAME PYTHON: the iso87ascii file changed by a Python statement on `d`.
edit() {
    python3 -c "import json,sys; d=json.load(open(sys.argv[1])); $2; json.dump(d, open(sys.argv[2], 'w'))" \
        "$WORK/iso87ascii.json" "$WORK/$1.json"
}
# refused NAME ERROR: the edited file NAME is refused with ERROR.
refused() {
    check "refused-$1" 1 '' "$2" dialect check "$WORK/$1.json"
}
edit max "d['fields']['2']['max'] = 100"
refused max 'field 2: maximum length outside 1 to the length kind'
edit packed-ans "d['fields']['43']['value'] = 'packed'"
refused packed-ans 'field 43: the value encoding cannot carry the field'
edit pad-variable "d['fields']['2']['pad'] = 'left'; d['fields']['2']['padChar'] = '0'"
refused pad-variable 'field 2: padding on a field that cannot be padded'
edit primary "d['bitmapKind'] = 'primary'"
refused primary 'field 65: the bitmap kind cannot carry this field'
edit class "d['fields']['7']['class'] = 'N'"
refused class 'field 7: "class" is not a class'
edit member "d['fields']['11']['odd'] = 'left'"
refused member 'field 11: unknown member "odd"'
edit missing "del d['fields']['3']['max']"
refused missing 'field 3: "max" is missing'
edit type "d['fields']['3']['max'] = '6'"
refused type 'field 3: "max" must be a whole number from 1 to 9999'
edit number "d['fields']['0130'] = d['fields']['2']"
refused number '"fields" names something other than a field 2 to 128'
edit top "d['bitmaps'] = 'ascii'"
refused top 'unknown member "bitmaps"'
edit padchar "d['fields']['3']['padChar'] = '00'"
refused padchar 'field 3: "padChar" must be one printable ASCII character'
IN='{"messageType": "ascii", "bitmap": "ascii"' check refused-json 1 '' 'is not valid JSON' dialect check -
check refused-no-file 1 '' 'cannot open the dialect file' dialect check "$WORK/none.json"
check refused-name 1 '' 'neither a built-in one (kvx, iso87ascii, iso87binary, iso87ascii-strict, iso87binary-strict) nor a file' dialect show none
printf '{"messageType": "ascii", "messageType": "ascii"}' >"$WORK/twice.json"
refused twice 'the dialect file: "messageType" is given twice (at byte 25)'
edit header-variable "d['header'] = {'class': 'b', 'length': 'LL', 'max': 5, 'prefix': 'ascii', 'value': 'binary'}"
refused header-variable 'the header: the network header is not a fixed-length field'
edit undefined "d['fields']['7']['class'] = 'none'"
refused undefined 'field 7: leave an undefined field out'
# The newer row features read and read back: a network header, 1- and
# 5-digit prefixes, a secondary bitmap in every message.
edit features "d['header'] = {'class': 'b', 'length': 'fixed', 'max': 5, 'value': 'binary'}; d['bitmapKind'] = 'always-secondary'; d['fields']['44']['length'] = 'L'; d['fields']['44']['max'] = 9; d['fields']['48']['length'] = 'LLLLL'"
check features-show 0 '*' '' dialect show "$WORK/features.json"
grep -q '^  "header": {"class": "b", "length": "fixed", "max": 5, "value": "binary"},$' "$WORK/out" ||
    fails "features-show: no header line"
grep -q '"44": {"class": "an", "length": "L", "max": 9' "$WORK/out" || fails "features-show: field 44 not L"
cp "$WORK/out" "$WORK/features-shown.json"
check features-again 0 '*' '' dialect show "$WORK/features-shown.json"
cmp -s "$WORK/out" "$WORK/features-shown.json" || fails "features-again: the file does not read back as itself"
check dialect-usage 2 '' 'give one dialect file' dialect check

# ---- pack and describe under the 1987 dialects -------------------------------------
# The 0200 with a secondary bitmap of the library's tests (fields 2, 3, 4,
# 11, 41, 102 and the MAC in 128), in each form.
FIELDS="0=0200 2=4761739001010119123 3=000000 4=000000012345 11=123456 41=TERM0001 102=ACCT0000012345 128=FEDCBA9876543210"
ASCII=3032303046303230303030303030383030303030303030303030303030343030303030313139343736313733393030313031303131393132333030303030303030303030303031323334353132333435365445524D303030313134414343543030303030313233343546454443424139383736353433323130
BINARY=0200F020000000800000000000000400000119047617390010101191230000000000000123451234565445524D30303031144143435430303030303132333435FEDCBA9876543210
# shellcheck disable=SC2086
check pack-ascii 0 $ASCII '' pack --dialect iso87ascii $FIELDS
# shellcheck disable=SC2086
check pack-binary 0 $BINARY '' pack --dialect iso87binary $FIELDS
check describe-binary 0 @dialect_describe_binary.out '' describe --dialect iso87binary $BINARY
check describe-unmasked 0 '*' '' describe --dialect iso87binary --unmask $BINARY
grep -q '4761739001010119123$' "$WORK/out" || fails "describe-unmasked: the PAN is not shown whole"
for form in ascii binary; do
    eval wire=\$$(echo $form | tr a-z A-Z)
    check "json-$form" 0 '*' '' describe --dialect iso87$form --json --unmask "$wire"
    python3 -m json.tool "$WORK/out" >"$WORK/in.json" 2>/dev/null || fails "json-$form: not JSON"
    check "json-back-$form" 0 "$wire" '' pack --dialect iso87$form --json "$WORK/in.json"
done
# What one dialect reads, the other packs in its own form.
check describe-json-ascii 0 '*' '' describe --dialect iso87ascii --json --unmask $ASCII
cp "$WORK/out" "$WORK/a.json"
check translate 0 $BINARY '' pack --dialect iso87binary --json "$WORK/a.json"
# Masked values are not packed back.
check describe-masked 0 '*' '' describe --dialect iso87ascii --json $ASCII
cp "$WORK/out" "$WORK/masked.json"
check pack-masked 1 '' 'field 2 is marked masked' pack --dialect iso87ascii --json "$WORK/masked.json"

# ---- pack refusals --------------------------------------------------------------
check pack-class 1 '' 'field 3: n 6 packed: a character is not one that class n takes (digits)' \
    pack --dialect iso87binary 0=0200 3=12A456
check pack-long 1 '' 'field 22: n 3 packed: 4 characters given; it takes exactly 3' \
    pack --dialect iso87binary 0=0200 22=0051
check pack-b-short 1 '' 'field 52: b 8 ascii hex: 2 bytes given; it takes exactly 8 and does not pad' \
    pack --dialect iso87ascii 0=0200 52=3F9A
check pack-b-hex 1 '' 'field 52 (b, given as hex)' pack --dialect iso87ascii 0=0200 52=3F9A6B1C001122G3
check pack-undefined 1 '' 'field 70: the dialect kvx does not define it' pack --dialect kvx 0=0800 70=301
check pack-shared 1 '' 'fields 64 and 128 share bit 64' \
    pack --dialect kvx 0=0200 64=0123456789ABCDEF 128=0123456789ABCDEF
check pack-mti 1 '' 'the message type is 4 digits' pack --dialect iso87ascii 0=020
check pack-lenient 2 '' '--lenient goes with the library' pack --dialect kvx --lenient 0=0200
check pack-no-mti 2 '' 'no message type' pack --dialect kvx 3=000000

# ---- describe refusals ----------------------------------------------------------
# Cut short: the fields before the break, then the reason.
check describe-short 1 'dialect       iso87binary
message type  0200
fields        2
length        30 bytes (field 3 at byte 29 stopped the unpack)
field  offset  format                          length  name                                 value
    2      18  n ..19 packed (LL packed)           19  Primary account number               476173*********9123' \
    'field 3 (Processing code), value at byte 29: it needs 3 bytes, 1 remain' \
    describe --dialect iso87binary "$(echo $BINARY | cut -c1-60)"
check describe-header 1 '*' 'the message type and bitmap at byte 0 need 20 bytes, 4 remain' \
    describe --dialect iso87ascii 30323030

# ---- the library's own format, through the dialect engine ---------------------------
REQUEST=$("$KVX" pack 0=0200 3=000000 11=123456 41=TERM0001)
check kvx-pack 0 "$REQUEST" '' pack --dialect kvx 0=0200 3=000000 11=123456 41=TERM0001
check kvx-describe 0 '*' '' describe --dialect kvx "$REQUEST"
grep -q ' 41 .*ans 8 ascii .*TERM0001$' "$WORK/out" || fails "kvx-describe: field 41 not shown with its class"

# ---- a network's own file: b PIN block and ICC data in an ASCII message ------------
check mynet-pack 0 '*' '' pack --dialect "$DATA/dialect_mynet.json" 0=0100 2=4761739001010119 \
    35=4761739001010119D2512 52=3F9A6B1C00112233 55=9F0206000000001000
NET=$(cat "$WORK/out")
check mynet-describe 0 @dialect_describe_mynet.out '' describe --dialect "$DATA/dialect_mynet.json" --unmask "$NET"

# ---- the example dialects shipped with the project --------------------------------
EXAMPLES=$2/../../examples/dialects
for file in "$EXAMPLES"/*.json; do
    example=$(basename "$file" .json)
    check "example-check-$example" 0 '*' '' dialect check "$file"
    grep -q '^ok: [0-9]* fields$' "$WORK/out" || fails "example-check-$example: no ok line"
    check "example-show-$example" 0 '*' '' dialect show "$file"
    cmp -s "$WORK/out" "$file" || fails "example-show-$example: the file is not as dialect show writes it"
done
# network.json: composite fields 43 (positional), 48 (TLV), 112 (BER-TLV) and
# 127 (bitmapped, 6-digit prefixes) set whole, described and packed back.
NETWORK=$EXAMPLES/network.json
check network-pack 0 '*' '' pack --dialect "$NETWORK" 0=0200 3=000000 \
    "43=ACME STORES              LONDON       GB" 48=2203022 112=9F1A020840 \
    127=2000000000000000313233343536
NETWIRE=$(cat "$WORK/out")
check network-describe-json 0 '*' '' describe --dialect "$NETWORK" --json --unmask "$NETWIRE"
cp "$WORK/out" "$WORK/network.json"
check network-json-back 0 "$NETWIRE" '' pack --dialect "$NETWORK" --json "$WORK/network.json"
# Subfields set by path, nested three deep, shown under their fields, masked
# where they carry card data, and packed back from describe's JSON: whole, and
# from the nested subfields alone.
check network-paths 0 '*' '' pack --dialect "$NETWORK" 0=0200 3=000000 48.22=022 48.01=HELLO 48.40.1=07 \
    48.40.2=ABC 127.3=123456 127.25.2=WXYZ 127.25.100=42 127.40.9F1A=0840 55.5A=4761739001010119 \
    112.9f26=0102030405060708
PATHWIRE=$(cat "$WORK/out")
check network-describe 0 '*' '' describe --dialect "$NETWORK" "$PATHWIRE"
for line in '^   48 .* 0105HELLO220302240070703ABC$' '^     \.22  *+9  *n 3 ascii  *3  022$' \
    '^       \.2  *+2  *an \.\.20 ascii (LL ascii)  *3  ABC$' '^     \.5A  *+0  *b \.\.10 .* \*\{16\}$' \
    '^   55 .* \*\{20\}$' '^       \.100  *+36 .* 42$' '^       \.9F1A  *+0 .* 0840$'; do
    grep -q "$line" "$WORK/out" || fails "network-describe: no line $line"
done
grep -q 4761739001010119 "$WORK/out" && fails "network-describe: the PAN in 55.5A is shown"
check network-describe-masked 0 '*' '' describe --dialect "$NETWORK" --json "$PATHWIRE"
python3 -c "import json,sys; f=json.load(open(sys.argv[1]))['fields']; \
assert f['55']['masked'] and f['55']['subfields']['5A']['masked']; \
assert f['48']['subfields']['40']['subfields']['2'] == {'offset': 2, 'format': 'an ..20 ascii (LL ascii)', \
'length': 3, 'value': 'ABC'}; assert f['127']['subfields']['25']['subfields']['100']['value'] == '42'" \
    "$WORK/out" || fails "network-describe-masked: the nested JSON is not as expected"
cp "$WORK/out" "$WORK/masked.json"
check network-pack-masked 1 '' 'field 55 is marked masked' pack --dialect "$NETWORK" --json "$WORK/masked.json"
check network-describe-unmasked 0 '*' '' describe --dialect "$NETWORK" --json --unmask "$PATHWIRE"
cp "$WORK/out" "$WORK/paths.json"
check network-paths-back 0 "$PATHWIRE" '' pack --dialect "$NETWORK" --json "$WORK/paths.json"
python3 -c "import json,sys; d=json.load(open(sys.argv[1])); \
[(f.pop('value', None), f.pop('hex', None)) for f in d['fields'].values() if 'subfields' in f]; \
json.dump(d, open(sys.argv[2], 'w'))" "$WORK/paths.json" "$WORK/nested.json"
check network-nested-back 0 "$PATHWIRE" '' pack --dialect "$NETWORK" --json "$WORK/nested.json"
# 48.02 is card data by its row ("cardData": true): masked with field 48,
# in text and JSON, its sibling 48.22 shown; all shown with --unmask.
check network-card-pack 0 '*' '' pack --dialect "$NETWORK" 0=0200 48.02=4761739001010119 48.22=022
CARDWIRE=$(cat "$WORK/out")
check network-card-describe 0 '*' '' describe --dialect "$NETWORK" "$CARDWIRE"
grep -q 4761739001010119 "$WORK/out" && fails "network-card-describe: the card number in 48.02 is shown"
grep -q '^     \.02  *+0  *n \.\.19 .* \*\{16\}$' "$WORK/out" || fails "network-card-describe: 48.02 not masked"
grep -q '^     \.22  *+20 .* 022$' "$WORK/out" || fails "network-card-describe: 48.22, not card data, not shown"
check network-card-json 0 '*' '' describe --dialect "$NETWORK" --json "$CARDWIRE"
python3 -c "import json,sys; f=json.load(open(sys.argv[1]))['fields']['48']; \
assert f['masked'] and f['subfields']['02']['masked'] and '4761' not in json.dumps(f)" "$WORK/out" ||
    fails "network-card-json: 48.02 is not masked"
check network-card-unmask 0 '*' '' describe --dialect "$NETWORK" --unmask "$CARDWIRE"
grep -q '^     \.02  *+0 .* 4761739001010119$' "$WORK/out" || fails "network-card-unmask: 48.02 not shown"
# A BER-TLV subfield is card data by the tool's card-data tags (5A, 5F20 the
# holder's name, ...): hidden in its subfield row as in field 55's list.
NAME_HEX=534D4954482F4A4F484E  # SMITH/JOHN
check network-name-pack 0 '*' '' pack --dialect "$NETWORK" 0=0100 55=5F200A${NAME_HEX}9F1A020840
NAMEWIRE=$(cat "$WORK/out")
for form in '' --json; do
    # shellcheck disable=SC2086
    check "network-name-describe$form" 0 '*' '' describe --dialect "$NETWORK" $form "$NAMEWIRE"
    grep -q -e SMITH -e "$NAME_HEX" "$WORK/out" && fails "network-name-describe$form: the holder's name shows"
done
# Field 55 as hexadecimal text in a character class (the kvx dialect): its
# list read and its PAN masked.
check kvx-icc-text-pack 0 '*' '' pack --dialect kvx 0=0100 3=000000 55=5A084761739001010119
check kvx-icc-text-describe 0 '*' '' describe --dialect kvx "$(cat "$WORK/out")"
grep -q 4761739001010119 "$WORK/out" && fails "kvx-icc-text-describe: the PAN in 5A shows"
# A value that does not read as its BER-TLV list (field 55; a field or
# subfield under a BER-TLV table) may hold card data anywhere: masked, it
# shows its length and that it is not BER-TLV, none of its bytes nor the
# objects read before the stop, in text and JSON; --unmask shows it all.
BROKEN=9F02060000000010005A0A4761739001010119  # 5A says 10 bytes, 8 follow
check broken-icc-pack 0 '*' '' pack --dialect iso87binary 0=0100 3=000000 55=$BROKEN
BROKENWIRE=$(cat "$WORK/out")
check broken-icc-describe 0 '*' 'field 55: its value is read as BER-TLV up to byte 9' \
    describe --dialect iso87binary "$BROKENWIRE"
grep -q '^   55 .*  (19 bytes, not BER-TLV)$' "$WORK/out" || fails "broken-icc-describe: 55 not shown by its length"
grep -q -e 4761739001010119 -e '^ *9F02 ' "$WORK/out" && fails "broken-icc-describe: 55's bytes or objects show"
check broken-icc-json 0 '*' '*' describe --dialect iso87binary --json "$BROKENWIRE"
python3 -c "import json,sys; f=json.load(open(sys.argv[1]))['fields']['55']; \
assert f['masked'] and f['value'] == '(19 bytes, not BER-TLV)' and 'tlv' not in f and 'hex' not in f; \
assert f['tlvError']['offset'] == 9" "$WORK/out" || fails "broken-icc-json: 55 is not masked as expected"
check broken-icc-unmask 0 '*' '*' describe --dialect iso87binary --unmask "$BROKENWIRE"
grep -q "^   55 .*  $BROKEN\$" "$WORK/out" || fails "broken-icc-unmask: 55 not shown whole"
grep -q '^ *9F02  *6 ' "$WORK/out" || fails "broken-icc-unmask: the object before the stop not listed"
# Under the network's tables: 112 (a BER-TLV field) and 127.40 (a BER-TLV
# subfield, which hides 127 whole; its sibling 127.3 stays).
check broken-sub-pack 0 '*' '' pack --dialect "$NETWORK" 0=0200 3=000000 112=9F1A0208405A0A47617390 \
    127.3=123456 127.40=5A0A4761739001
BROKENSUB=$(cat "$WORK/out")
check broken-sub-describe 0 '*' '' describe --dialect "$NETWORK" "$BROKENSUB"
for line in '^  112 .*  (11 bytes, not BER-TLV)$' '^  127 .*  \*\{54\}$' '^     \.3  *+8 .* 123456$' \
    '^     \.40  *+14 .*  (7 bytes, not BER-TLV)$'; do
    grep -q "$line" "$WORK/out" || fails "broken-sub-describe: no line $line"
done
grep -q -e 476173 -e 9F1A "$WORK/out" && fails "broken-sub-describe: a value that does not read shows"
check broken-sub-json 0 '*' '' describe --dialect "$NETWORK" --json "$BROKENSUB"
python3 -c "import json,sys; f=json.load(open(sys.argv[1]))['fields']; \
assert f['112'] == dict(f['112'], value='(11 bytes, not BER-TLV)', masked=True) and 'subfields' not in f['112']; \
s=f['127']['subfields']; assert f['127']['masked'] and s['3']['value'] == '123456'; \
assert s['40']['masked'] and s['40']['value'] == '(7 bytes, not BER-TLV)'; assert '476173' not in json.dumps(f)" \
    "$WORK/out" || fails "broken-sub-json: 112 and 127.40 are not masked as expected"
check broken-sub-unmask 0 '*' '' describe --dialect "$NETWORK" --unmask "$BROKENSUB"
for line in '^  112 .*  9F1A0208405A0A47617390$' '^     \.9F1A  *+0 .* 0840$' '^     \.40  *+14 .*  5A0A4761739001$'; do
    grep -q "$line" "$WORK/out" || fails "broken-sub-unmask: no line $line"
done
check network-path-long 1 '' '48.22: n 3 ascii: ' pack --dialect "$NETWORK" 0=0200 48.22=0222
check network-path-unknown 1 '' '48.99: the dialect network names no such subfield' \
    pack --dialect "$NETWORK" 0=0200 48.99=1
check network-path-twice 1 '' '48.22 is given twice' pack --dialect "$NETWORK" 0=0200 48.22=022 48.22=023
check network-path-b-hex 1 '' '112.9F26 (b, given as hex)' pack --dialect "$NETWORK" 0=0200 112.9F26=XY

for command in dialect; do
    check "help-$command" 0 '*' '' "$command" --help
    grep -q "^usage: kvx $command" "$WORK/out" || fails "help-$command: no usage line"
done

report dialect
