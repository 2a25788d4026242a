export { Helper, type HelperOptions } from "./helper";
export { HelperError, HelperExitedError, hostActionFor, type HostAction } from "./errors";
export { LineChannel, type ChannelExit, type ChannelOptions } from "./line_channel";
export { wellFormed, wellFormedString } from "./well_formed";
export type * from "./protocol";
