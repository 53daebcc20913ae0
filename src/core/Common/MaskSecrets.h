#pragma once

// The module takes a password digest as the password itself, so a digest in a log is as good
// as the password. Every place that logs command texts passes them through MaskSecrets.
#include <QString>

// _Text with the value of every password command ("PERM:AP1=", "PERM:AP2=", "PERM:APC1=",
// "PERM:APC2=", any case) replaced by asterisks up to the end of its line.
QString MaskSecrets(const QString &_Text);

// Whether _Text holds such a value (for logs that show bytes rather than text).
bool ContainsSecret(const QString &_Text);
