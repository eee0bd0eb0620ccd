export * from './till-types';
export * from './till';
export * from './sale-record';
export * from './barcode-scanner';
export * from './till-catalogue';
