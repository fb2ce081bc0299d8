// Parsed JSON of no declared shape, inside the back ends only: what a frame's head or a stored
// file holds before it is read into a record. The domains' records never use it.
export type JsonObject = Record<string, unknown>;
