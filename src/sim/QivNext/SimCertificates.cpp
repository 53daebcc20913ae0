/*
 * Builds a throwaway two-level chain in memory with OpenSSL: a self-signed CA, and a server
 * certificate for localhost that the CA signs. Each has its own P-256 key, and all are returned as
 * PEM text. Each failing call throws through Check, and unique_ptr owners release the handles on
 * the way out.
 */
#include "SimCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCertificate = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool _Ok, const char *_What)
{
    // The message names the failed step, for example "Certificate: CA signature".
    if (!_Ok)
        throw std::runtime_error(std::string("Certificate: ") + _What);
}

TKey NewKey()
{
    TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509 *_Certificate, X509 *_Issuer, int _Nid, const char *_Value)
{
    X509V3_CTX context;
    // The context gives the extension values "hash" and "keyid" the subject and issuer
    // certificates whose keys they are computed from.
    X509V3_set_ctx(&context, _Issuer, _Certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, _Nid, _Value);
    Check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the local extension is freed right after.
    X509_add_ext(_Certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

TCertificate NewCertificate(EVP_PKEY *_Key, const QByteArray &_CommonName)
{
    TCertificate certificate(X509_new(), &X509_free);
    Check(certificate != nullptr, "new certificate");
    // The version is zero-based: 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[8];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the serial a positive number below 2^63.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Valid from one hour before now to seven days after: made at noon, it holds from 11:00 that
    // day to noon a week later.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), _Key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
        reinterpret_cast<const unsigned char *>(_CommonName.constData()), int(_CommonName.size()), -1, 0);
    return certificate;
}

QByteArray Pem(X509 *_Certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    Check(PEM_write_bio_X509(bio.get(), _Certificate) == 1, "certificate PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The QByteArray copies the BIO's memory before the BIO is freed.
    return QByteArray(data, size);
}

QByteArray Pem(EVP_PKEY *_Key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher is given, so the key PEM is not password-protected.
    Check(PEM_write_bio_PrivateKey(bio.get(), _Key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

TSimCertificates MakeSimCertificates(const QString &_CaName)
{
    const TKey caKey = NewKey();
    const TCertificate ca = NewCertificate(caKey.get(), _CaName.toUtf8());
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier ("keyid") is read from this extension, so the CA must
    // get it before the server certificate does.
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    const TKey key = NewKey();
    const TCertificate server = NewCertificate(key.get(), QByteArrayLiteral("localhost"));
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    // Signed with the CA key. That key is not returned, so nothing more can be signed once this
    // function ends.
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    return { Pem(ca.get()), Pem(server.get()), Pem(key.get()) };
}
