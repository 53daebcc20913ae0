#pragma once

// Certificates made on the spot for the simulated HTTPS peers: a private CA and a server
// certificate it signs for "localhost" and 127.0.0.1. Nothing is kept on disk: every run makes
// its own, so no key is ever part of the sources.
#include <QByteArray>
#include <QString>

struct TSimCertificates
{
    QByteArray CaPem;
    QByteArray CertificatePem;
    QByteArray KeyPem;
};

// Throws std::runtime_error when the crypto library fails.
TSimCertificates MakeSimCertificates(const QString &_CaName = QStringLiteral("Konfex simulator CA"));
