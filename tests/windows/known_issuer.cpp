// Puts the certificates of a PEM file into the current user's intermediate-CA store ("CA") of
// the Wine prefix the Windows tests run in:
//   known_issuer.exe <file.pem>
//
// A program that trusts an extra CA hands it to the TLS layer as its configuration's CA list.
// On Windows, Qt's Schannel backend makes that list a certificate store through
// PFXImportCertStore and lets the chain builder search it; Wine's PFXImportCertStore accepts
// only a PKCS #12 blob holding an RSA private key, so a list of CA certificates alone is
// refused, the chain stops short of the CA and the handshake fails with "The issuer
// certificate could not be found". The intermediate store is where the chain builder looks
// next. A certificate found there is not trusted: the chain still ends in an untrusted root,
// and Qt accepts it only if that root is in the configuration's CA list, as on Windows.
#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> derFromPem(const std::string &pem)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
        return {};
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr)) {
        return {};
    }
    der.resize(size);
    return der;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: known_issuer <file.pem>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string end = "-----END CERTIFICATE-----";
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"CA");
    if (store == nullptr) {
        std::cerr << "cannot open the intermediate-CA store: " << GetLastError() << '\n';
        return 1;
    }
    int added = 0;
    for (std::size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        const std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) {
            break;
        }
        const std::vector<BYTE> der = derFromPem(text.substr(at, stop + end.size() - at));
        if (der.empty() || !CertAddEncodedCertificateToStore(
                               store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            std::cerr << "cannot add certificate " << added + 1 << ": " << GetLastError() << '\n';
            CertCloseStore(store, 0);
            return 1;
        }
        ++added;
    }
    CertCloseStore(store, 0);
    std::cout << added << " certificate(s) in the intermediate-CA store\n";
    return added > 0 ? 0 : 1;
}
