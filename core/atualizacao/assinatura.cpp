// Minisign keys and signatures, verified with libsodium.
#include "korvane/atualizacao/assinatura.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "descritor.hpp"

namespace korvane::atualizacao {

namespace {

// The first line of every minisign file must start with this; the rest of that line is not read.
constexpr std::string_view COMENTARIO = "untrusted comment:";
// The third line of a signature. The text after this prefix is the trusted comment, which the
// global signature covers.
constexpr std::string_view CONFIAVEL = "trusted comment: ";

// sodium_init returns 0 on the first call, 1 when already initialised and -1 on failure, so
// calling it before every check is harmless.
bool iniciar_sodium() { return sodium_init() >= 0; }

std::optional<std::vector<unsigned char>> base64(std::string_view texto) {
    // Room for the decoded bytes plus slack. For example, 56 characters give 45 bytes, of which
    // the decoder fills 42; n then holds the real length.
    std::vector<unsigned char> bytes(texto.size() / 4 * 3 + 3);
    std::size_t n = 0;
    const char* fim = nullptr;
    // There is no ignore set, so the decoder stops at any blank or foreign character. The
    // end-pointer test then rejects the input unless every character was consumed.
    if (sodium_base642bin(bytes.data(), bytes.size(), texto.data(), texto.size(), nullptr, &n, &fim,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fim != texto.data() + texto.size())
        return std::nullopt;
    bytes.resize(n);
    return bytes;
}

// The lines of a minisign file: line feeds end them, a carriage return before one is dropped.
std::vector<std::string_view> linhas(std::string_view texto) {
    std::vector<std::string_view> saida;
    while (!texto.empty()) {
        const auto fim = texto.find('\n');
        std::string_view linha = texto.substr(0, fim);
        if (linha.ends_with('\r')) linha.remove_suffix(1);
        saida.push_back(linha);
        if (fim == std::string_view::npos) break;
        texto.remove_prefix(fim + 1);
    }
    return saida;
}

}  // namespace

std::optional<std::string> arquivo_minisign(std::string_view base64_arquivo) {
    // The size cap is checked before trimming, so surrounding blanks count toward it.
    if (base64_arquivo.size() > TAMANHO_MAXIMO_ASSINATURA) return std::nullopt;
    // The Base64 text may be given with surrounding blanks or line breaks.
    while (!base64_arquivo.empty() && std::strchr(" \t\r\n", base64_arquivo.back())) base64_arquivo.remove_suffix(1);
    while (!base64_arquivo.empty() && std::strchr(" \t\r\n", base64_arquivo.front())) base64_arquivo.remove_prefix(1);
    // The decoded bytes are themselves the text of a minisign file, which the ler_arquivo_*
    // functions read line by line.
    auto bytes = base64(base64_arquivo);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

namespace {

// A mapped file, unmapped at the end of its scope.
class Mapa {
public:
    // A zero size never maps, since mmap rejects a zero length. ok() is still true and dados()
    // points at an empty string, so an empty file is verified as zero bytes.
    explicit Mapa(int fd, std::size_t tamanho) : tamanho_(tamanho) {
        if (tamanho_ == 0) return;
        void* p = mmap(nullptr, tamanho_, PROT_READ, MAP_PRIVATE, fd, 0);
        // On failure dados_ stays null, so ok() reports false and the destructor does not unmap.
        if (p != MAP_FAILED) dados_ = static_cast<const unsigned char*>(p);
    }
    ~Mapa() {
        if (dados_) munmap(const_cast<unsigned char*>(dados_), tamanho_);
    }
    // Copying is deleted because two owners would unmap the same region twice.
    Mapa(const Mapa&) = delete;
    Mapa& operator=(const Mapa&) = delete;
    bool ok() const { return tamanho_ == 0 || dados_; }
    const unsigned char* dados() const { return dados_ ? dados_ : reinterpret_cast<const unsigned char*>(""); }

private:
    std::size_t tamanho_;
    const unsigned char* dados_ = nullptr;
};

}  // namespace

std::expected<ChavePublica, std::string> ler_chave_publica(std::string_view texto) {
    const auto arquivo = arquivo_minisign(texto);
    if (!arquivo) return std::unexpected(std::string("the public key is not valid Base64"));
    return ler_arquivo_chave_publica(*arquivo);
}

std::expected<ChavePublica, std::string> ler_arquivo_chave_publica(std::string_view arquivo) {
    const auto ls = linhas(arquivo);
    if (ls.size() < 2 || !ls[0].starts_with(COMENTARIO))
        return std::unexpected(std::string("the public key is not a minisign public key"));
    const auto bytes = base64(ls[1]);
    // 42 bytes are the two algorithm bytes "Ed", an 8-byte key id and a 32-byte Ed25519 key,
    // matching the copies below. Lines after the second are ignored.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected(std::string("the public key is not a minisign Ed25519 public key"));
    ChavePublica chave;
    std::memcpy(chave.id.data(), bytes->data() + 2, 8);
    std::memcpy(chave.chave.data(), bytes->data() + 10, 32);
    return chave;
}

std::expected<Assinatura, std::string> ler_assinatura(std::string_view texto) {
    const auto arquivo = arquivo_minisign(texto);
    if (!arquivo) return std::unexpected(std::string("the signature is not valid Base64"));
    return ler_arquivo_assinatura(*arquivo);
}

std::expected<Assinatura, std::string> ler_arquivo_assinatura(std::string_view arquivo) {
    const auto ls = linhas(arquivo);
    // Four lines are needed, in this order: untrusted comment, signature, trusted comment and
    // global signature.
    if (ls.size() < 4 || !ls[0].starts_with(COMENTARIO) || !ls[2].starts_with(CONFIAVEL))
        return std::unexpected(std::string("the signature is not a minisign signature"));
    const auto bytes = base64(ls[1]);
    // 74 bytes are the two algorithm bytes, an 8-byte key id and a 64-byte signature. "Ed" signs
    // the file itself; "ED" signs its BLAKE2b hash, which sets pre_hash.
    if (!bytes || bytes->size() != 74 || (*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
        return std::unexpected(std::string("the signature is not a minisign Ed25519 signature"));
    const auto global = base64(ls[3]);
    if (!global || global->size() != 64)
        return std::unexpected(std::string("the signature's trusted comment has no valid signature"));
    Assinatura a;
    a.pre_hash = (*bytes)[1] == 'D';
    std::memcpy(a.id.data(), bytes->data() + 2, 8);
    std::memcpy(a.assinatura.data(), bytes->data() + 10, 64);
    // The text is kept verbatim after the prefix, because the global signature is checked over
    // these exact bytes.
    a.comentario_confiavel = std::string(ls[2].substr(CONFIAVEL.size()));
    std::memcpy(a.assinatura_global.data(), global->data(), 64);
    return a;
}

// Trusted-comment fields are separated by tabs. This returns the rest of the first field that
// starts with "version:", untrimmed; for example "timestamp:1\tversion:2.3.0" gives "2.3.0". The
// result views the caller's string, which must outlive it.
std::optional<std::string_view> versao_do_comentario(std::string_view comentario) {
    constexpr std::string_view CAMPO = "version:";
    while (true) {
        const auto tab = comentario.find('\t');
        const std::string_view campo = comentario.substr(0, tab);
        if (campo.starts_with(CAMPO)) return campo.substr(CAMPO.size());
        if (tab == std::string_view::npos) return std::nullopt;
        comentario.remove_prefix(tab + 1);
    }
}

// The checks run in a fixed order: sodium start-up, key id, the file as a regular file, the
// signature over its content, the global signature over signature plus trusted comment, and last
// the signed version against `versao`.
std::expected<void, std::string> verificar_arquivo(const std::filesystem::path& arquivo, const Assinatura& assinatura,
                                                   const ChavePublica& chave, std::string_view versao) {
    if (!iniciar_sodium()) return std::unexpected(std::string("the signature check could not start"));
    // A key-id mismatch fails before the file is even opened.
    if (assinatura.id != chave.id)
        return std::unexpected(std::string("the package was signed with another key than this program trusts"));

    // O_NOFOLLOW refuses a symbolic link as the last component, and the S_ISREG test below rejects
    // FIFOs and devices.
    const Descritor fd(open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(std::string("the downloaded package could not be read"));
    bool valida = false;
    if (assinatura.pre_hash) {
        crypto_generichash_state estado;
        unsigned char resumo[crypto_generichash_BYTES_MAX];
        // The digest is crypto_generichash_BYTES_MAX (64) bytes long, the length an "ED" signature
        // is made over.
        crypto_generichash_init(&estado, nullptr, 0, sizeof resumo);
        unsigned char bloco[1 << 16];
        for (;;) {
            const ssize_t lidos = read(fd.get(), bloco, sizeof bloco);
            if (lidos < 0) return std::unexpected(std::string("the downloaded package could not be read"));
            if (lidos == 0) break;
            crypto_generichash_update(&estado, bloco, static_cast<unsigned long long>(lidos));
        }
        crypto_generichash_final(&estado, resumo, sizeof resumo);
        valida = crypto_sign_verify_detached(assinatura.assinatura.data(), resumo, sizeof resumo, chave.chave.data()) == 0;
    } else {
        // Without pre-hashing the whole file must be one message, so it is mapped rather than read
        // in blocks.
        const Mapa mapa(fd.get(), static_cast<std::size_t>(info.st_size));
        if (!mapa.ok()) return std::unexpected(std::string("the downloaded package could not be read"));
        valida = crypto_sign_verify_detached(assinatura.assinatura.data(), mapa.dados(),
                                             static_cast<unsigned long long>(info.st_size), chave.chave.data()) == 0;
    }
    if (!valida) return std::unexpected(std::string("the package's signature does not verify"));

    // The global signature covers the 64 signature bytes followed by the trusted comment, so an
    // altered comment, or one moved from another signature, fails.
    std::vector<unsigned char> global(assinatura.assinatura.begin(), assinatura.assinatura.end());
    global.insert(global.end(), assinatura.comentario_confiavel.begin(), assinatura.comentario_confiavel.end());
    if (crypto_sign_verify_detached(assinatura.assinatura_global.data(), global.data(), global.size(),
                                    chave.chave.data()) != 0)
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    const auto assinada = versao_do_comentario(assinatura.comentario_confiavel);
    // The comparison is exact text, so "1.2" does not match an offered "1.2.0".
    if (!assinada || *assinada != versao)
        return std::unexpected(std::string("the signed version does not match the offered version"));
    return {};
}

}  // namespace korvane::atualizacao
