/*
 * Turns the engine's French messages into English when the interface is not in French. Whole
 * sentences are looked up first, then the size message with its number, then known lead-ins whose
 * remainder is kept. The French strings act as keys, so rewording a message where it is produced,
 * as in pdf_engine.cpp or pdf_file_read.cpp, means changing it here too.
 */
#include "pdf/pdf_shown_text.h"

#include <array>
#include <utility>

#include "text/lang.h"

namespace quillmoor {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;  // French, English

// Compared byte for byte, including the missing accents and the final full stop.
constexpr std::array<Pair, 11> kWhole = {{
    {"Erreur inconnue a l'ouverture du PDF.", "Unknown error while opening the PDF."},
    {"Fichier introuvable ou illisible.", "File not found or unreadable."},
    {"Ce fichier n'est pas un PDF valide ou il est endommage.", "This file is not a valid PDF, or it is damaged."},
    {"Mot de passe incorrect.", "Wrong password."},
    {"Ce document est protege par un mot de passe.", "This document is protected by a password."},
    {"Schema de securite non pris en charge.", "Unsupported security scheme."},
    {"Page introuvable ou contenu invalide.", "Page not found or invalid content."},
    {"Impossible d'ouvrir le PDF.", "Cannot open the PDF."},
    {"Le fichier est vide.", "The file is empty."},
    {"Mot de passe invalide.", "Invalid password."},
    {"PDFium est deja utilise par une autre instance.", "PDFium is already in use by another instance."},
}};

// A French lead-in followed by a text of the system or the library.
constexpr std::array<Pair, 4> kPrefixes = {{
    {"Impossible de lire le fichier : ", "Cannot read the file: "},
    {"Impossible de lancer le thread PDFium : ", "Cannot start the PDFium thread: "},
    {"Fonction PDFium introuvable dans la DLL : ", "PDFium function missing from the library: "},
    {"Impossible de charger ", "Cannot load "},
}};

}  // namespace

std::string pdf_shown_text(std::string_view engine_text) {
  if (interface_lang() == Lang::Fr) return std::string(engine_text);
  for (const auto& [fr, en] : kWhole)
    if (engine_text == fr) return std::string(en);
  // "Le fichier est trop volumineux (plus de 512 Mo)." leaves "512 Mo)." after the lead-in;
  // dropping the 5 characters of " Mo)." gives "512", and the result is "The file is too large
  // (more than 512 MB)."
  constexpr std::string_view too_large = "Le fichier est trop volumineux (plus de ";
  if (engine_text.starts_with(too_large) && engine_text.ends_with(" Mo).")) {
    std::string_view count = engine_text.substr(too_large.size());
    count.remove_suffix(5);
    return "The file is too large (more than " + std::string(count) + " MB).";
  }
  for (const auto& [fr, en] : kPrefixes)
    if (engine_text.starts_with(fr)) return std::string(en) + std::string(engine_text.substr(fr.size()));
  // An unknown text is better shown in French than lost.
  return std::string(engine_text);
}

}  // namespace quillmoor
