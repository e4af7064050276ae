// Fuzz target for the minisign readers: reads one input from standard input and hands it to
// the key and signature readers both as it is and as the Base64 of a file with that content
// (the form the manifest and the build setting carry). A signature that reads is checked
// against a small file with a throwaway key: it must fail, never crash.
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "korvane/atualizacao/assinatura.hpp"

using namespace korvane::atualizacao;

namespace {

void exigir(bool condicao) {
    if (!condicao) std::abort();
}

std::string base64(const std::string& bytes) {
    std::string saida(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(saida.data(), saida.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    saida.resize(saida.size() - 1);
    return saida;
}

}  // namespace

int main() {
    exigir(sodium_init() >= 0);
    const std::string texto((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    for (const std::string& entrada : {texto, base64(texto)}) {
        if (auto chave = ler_chave_publica(entrada); !chave) exigir(!chave.error().empty());
        auto assinatura = ler_assinatura(entrada);
        if (!assinatura) {
            exigir(!assinatura.error().empty());
            continue;
        }
        (void)versao_do_comentario(assinatura->comentario_confiavel);
        const auto arquivo = std::filesystem::temp_directory_path() / ("korvane-fuzz-" + std::to_string(getpid()));
        std::ofstream(arquivo, std::ios::binary) << "pacote";
        ChavePublica chave;
        chave.id = assinatura->id;
        randombytes_buf(chave.chave.data(), chave.chave.size());
        exigir(!verificar_arquivo(arquivo, *assinatura, chave, "0.3.0").has_value());
        std::filesystem::remove(arquivo);
    }
    return 0;
}
