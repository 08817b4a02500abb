#!/usr/bin/env bash
# build-package.sh LAYOUT_DIR [VERSION]: builds ArraymonPackage.msi with
# wixl (Debian's msitools) into LAYOUT_DIR, which must already hold
# ArraymonSetup.dll, ArraymonAction.dll and utility\ (the package reads its
# sources from there). wixl leaves out what WiX writes from this source, so
# msibuild sets it afterwards: the Media row of an uncompressed package,
# the source folders "." (the DLL's copy is read beside the package) and
# the files' "not compressed" (wixl marks the package compressed), the
# public properties that reach the server (Secure) and the rollback
# action's type. On Windows, WiX 3 builds the same package:
#   candle -dVersion=1.0.0 ArraymonPackage.wxs && light -sval ArraymonPackage.wixobj
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
layout=$(cd "$1" && pwd)
version=${2:-1.0.0}
msi="$layout/ArraymonPackage.msi"
for file in ArraymonSetup.dll ArraymonAction.dll; do
    [ -f "$layout/$file" ] || { echo "build-package.sh: no $file in $layout" >&2; exit 1; }
done
# wixl takes the sources relative to the folder it runs in.
cp "$here/ArraymonPackage.wxs" "$layout/ArraymonPackage.wxs"
(cd "$layout" && wixl -D Version="$version" -o ArraymonPackage.msi ArraymonPackage.wxs) 2>"$layout/wixl.log" ||
    { cat "$layout/wixl.log" >&2; exit 1; }
rm "$layout/ArraymonPackage.wxs"
# (deferred 0x400 + rollback 0x100 + not impersonated 0x800 + ignore 0x40 + a DLL
# in the Binary table 0x1)
msibuild "$msi" \
    -q "INSERT INTO \`Media\` (\`DiskId\`, \`LastSequence\`) VALUES (1, 1)" \
    -q "UPDATE \`Directory\` SET \`DefaultDir\` = 'Quenlo:.' WHERE \`Directory\` = 'QUENLOFOLDER'" \
    -q "UPDATE \`Directory\` SET \`DefaultDir\` = 'ARRAYPKG|Arraymon Package:.' WHERE \`Directory\` = 'PACKAGEFOLDER'" \
    -q "UPDATE \`Directory\` SET \`DefaultDir\` = '$version:.' WHERE \`Directory\` = 'SETUPFOLDER'" \
    -q "UPDATE \`File\` SET \`Attributes\` = 8192" \
    -q "UPDATE \`Property\` SET \`Value\` = 'EARLIERARRAYMON;DISPLAYNAME;ARRAYMONFAMILY' WHERE \`Property\` = 'SecureCustomProperties'" \
    -q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'RollbackArraymon'"
echo "$msi"
