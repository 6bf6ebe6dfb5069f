#pragma once

#include <map>
#include <string>

#include "models/bird.h"
#include "services/bird_service.h"

namespace tavrelin::modules {

// A bird as the bird form gives and takes it: every field a text, under its column's name
// (name, ring_number, species, ..., photo_thumb). A key left out is an empty text.
using BirdFields = std::map<std::string, std::string>;

// The form's starting values for a stored bird: prices with two decimals, missing texts empty.
BirdFields form_fields(const Bird& bird);

// Every field of the stored bird as the form would give it back (sex "U" and status "Ativa" when
// empty, prices as their number or empty), with the overrides on top: what a quick action sends,
// so the fields it does not change stay as they are.
BirdFields full_payload(const Bird& bird, const BirdFields& overrides = {});

// The service's input; prices go as typed (the service reads them). No parents: the link stays.
BirdData to_bird_data(const BirdFields& fields);

}  // namespace tavrelin::modules
