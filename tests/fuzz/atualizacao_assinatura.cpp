// Fuzz target for the minisign readers: hands each input to the key and signature readers both
// as it is and as the Base64 of a file with that content (the form the manifest and the build
// setting carry). A signature that reads is checked against a small file with a throwaway key:
// it must fail, never crash.
#include <sodium.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "alvo.hpp"
#include "korvane/atualizacao/assinatura.hpp"

using namespace korvane::atualizacao;
using korvane::fuzz::exigir;

namespace {

std::string base64(std::string_view bytes) {
    std::string saida(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(saida.data(), saida.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    saida.resize(saida.size() - 1);
    return saida;
}

// The signed file, written once for the whole run and removed when it ends.
struct Arquivo {
    std::filesystem::path caminho =
        std::filesystem::temp_directory_path() / ("korvane-fuzz-" + std::to_string(getpid()));
    Arquivo() { std::ofstream(caminho, std::ios::binary) << "pacote"; }
    ~Arquivo() { std::filesystem::remove(caminho); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static const bool iniciado = sodium_init() >= 0;
    static const Arquivo arquivo;
    exigir(iniciado);
    const std::string texto(korvane::fuzz::como_texto(dados, tamanho));
    for (const std::string& entrada : {texto, base64(texto)}) {
        if (auto chave = ler_chave_publica(entrada); !chave) exigir(!chave.error().empty());
        auto assinatura = ler_assinatura(entrada);
        if (!assinatura) {
            exigir(!assinatura.error().empty());
            continue;
        }
        (void)versao_do_comentario(assinatura->comentario_confiavel);
        ChavePublica chave;
        chave.id = assinatura->id;
        randombytes_buf(chave.chave.data(), chave.chave.size());
        exigir(!verificar_arquivo(arquivo.caminho, *assinatura, chave, "0.3.0").has_value());
    }
    return 0;
}
