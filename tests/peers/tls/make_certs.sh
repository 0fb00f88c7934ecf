#!/bin/sh
# Makes the TLS test material in the folder given (created when missing):
#   ca.pem ca.key           a test CA
#   server.pem server.key   signed by it for localhost and 127.0.0.1
#   other.pem other.key     signed by it for another name only
#   encrypted.key           server.key under AES-256 with the password in encrypted.pass
#   server.p12              certificate and key, modern PKCS#12 (password in encrypted.pass)
#   legacy.p12              the same in the legacy (RC2/3DES) form
#   wrongkey.key            a key that matches no certificate
set -eu
dir=${1:?usage: make_certs.sh FOLDER}
mkdir -p "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
    -subj "/CN=Zor Test CA/O=Zor Tests" >/dev/null 2>&1
make_leaf() {
    name=$1 cn=$2 san=$3
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn/O=Zor Tests" >/dev/null 2>&1
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n' "$san" >"$name.ext"
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
        -extfile "$name.ext" -out "$name.pem" >/dev/null 2>&1
    rm -f "$name.csr" "$name.ext"
}
make_leaf server localhost "DNS:localhost,IP:127.0.0.1"
make_leaf other other.invalid "DNS:other.invalid"
printf 'zor-secret' >encrypted.pass
openssl pkey -in server.key -aes256 -passout file:encrypted.pass -out encrypted.key
openssl pkcs12 -export -in server.pem -inkey server.key -passout file:encrypted.pass -out server.p12
openssl pkcs12 -export -legacy -in server.pem -inkey server.key -passout file:encrypted.pass -out legacy.p12
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out wrongkey.key >/dev/null 2>&1
