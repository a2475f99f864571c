// CRC-16/XMODEM and CRC-32 (reflected 0xEDB88320), table driven.
#pragma once
#include <cstddef>
#include <cstdint>

std::uint16_t crc16_block(const void* buffer, std::uint16_t length);
std::uint16_t crc16_text(const char* text);
// Preset 0xFFFFFFFF and no final complement (CRC-32/JAMCRC); 0 for a null text.
std::uint32_t crc32_text(const char* text);
void crc32_table_init(std::uint32_t* accumulator, std::uint32_t start);
void crc16_table_init(std::uint16_t* accumulator, std::uint16_t start);

// One step of each register, for the protocols that run their own.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte);
std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t byte);
std::uint16_t crc16_update(std::uint16_t crc, const void* data, std::size_t length);
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length);
