/*
 * Declares one free function without parameters that returns an int.
 */
#pragma once

int Tidy();
